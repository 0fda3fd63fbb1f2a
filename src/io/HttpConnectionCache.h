#pragma once
// The connections, TLS sessions and DNS answers that a device's HTTP transfers share, so that
// consecutive service calls reuse one TCP connection (and one TLS session) even though each call
// uses a fresh HTTP client. The owner (one per device) creates it once and hands it to every
// client it creates; it must outlive those clients.
#include <curl/curl.h>

#include <array>
#include <mutex>

#include "io/CurlRequestSettings.h"

namespace vrtf {

class HttpConnectionCache {
 public:
  // Raises a VrError when libcurl cannot create the share.
  HttpConnectionCache();
  // Closes the cached connections. Every client using the cache must be gone by then.
  ~HttpConnectionCache();
  HttpConnectionCache(const HttpConnectionCache&) = delete;
  HttpConnectionCache& operator=(const HttpConnectionCache&) = delete;

  CURLSH* Handle() const { return fShare; }

  // A transfer handle that an earlier client of this cache left, with the request header lines that
  // client sent (no longer set on the handle; the new owner frees them or sets them again when it
  // sends the same) and the settings the handle holds; Curl is null when there is none. Reusing
  // them spares each call creating and setting up a handle and its header list.
  struct IdleHandle {
    CURL* Curl = nullptr;
    curl_slist* HeaderLines = nullptr;
    CurlRequestSettings Settings;
  };
  IdleHandle TakeTransferHandle();
  // Keeps the handle, its lines and its settings for the next client. A second one waiting is
  // cleaned up.
  void KeepTransferHandle(IdleHandle aHandle);

 private:
  static void Lock(CURL* aHandle, curl_lock_data aData, curl_lock_access aAccess, void* aCache);
  static void Unlock(CURL* aHandle, curl_lock_data aData, void* aCache);

  CURLSH* fShare = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> fLocks;
  std::mutex fIdleLock;
  IdleHandle fIdle;
};

}  // namespace vrtf
