#pragma once
// The connections, TLS sessions and DNS answers that a device's HTTP transfers share, so that
// consecutive service calls reuse one TCP connection (and one TLS session) even though each call
// uses a fresh HTTP client. The owner (one per device) creates it once and hands it to every
// client it creates; it must outlive those clients.
#include <curl/curl.h>

#include <array>
#include <mutex>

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
  // sends the same); null when there is none. Reusing them spares each call creating and setting up
  // a handle and its header list.
  CURL* TakeTransferHandle(curl_slist*& aHeaderLines);
  // Keeps the handle and the lines for the next client; the caller has put the handle's options
  // back at the defaults of a new transfer. A second one waiting is cleaned up.
  void KeepTransferHandle(CURL* aHandle, curl_slist* aHeaderLines);

 private:
  static void Lock(CURL* aHandle, curl_lock_data aData, curl_lock_access aAccess, void* aCache);
  static void Unlock(CURL* aHandle, curl_lock_data aData, void* aCache);

  CURLSH* fShare = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> fLocks;
  std::mutex fIdleLock;
  CURL* fIdle = nullptr;
  curl_slist* fIdleHeaderLines = nullptr;
};

}  // namespace vrtf
