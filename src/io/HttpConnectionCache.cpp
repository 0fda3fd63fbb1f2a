/*
 * Implements the shared libcurl state and a one-slot store for an idle transfer handle. The
 * constructor builds the share and connects its lock callbacks to one mutex per kind of data.
 * Clients take the idle handle when they start and hand it back when done. The destructor frees
 * that handle before the share.
 */
#include "io/HttpConnectionCache.h"

#include <utility>

#include "base/VrError.h"
#include "io/CurlTransfer.h"

namespace vrtf {

HttpConnectionCache::HttpConnectionCache() {
  EnsureCurlInitialised();
  fShare = curl_share_init();
  if (!fShare) throw VrError("The HTTP connection cache could not be created");
  // libcurl calls Lock and Unlock around each use of shared data and passes this object as user
  // data, so the static callbacks can reach fLocks.
  curl_share_setopt(fShare, CURLSHOPT_LOCKFUNC, &HttpConnectionCache::Lock);
  curl_share_setopt(fShare, CURLSHOPT_UNLOCKFUNC, &HttpConnectionCache::Unlock);
  curl_share_setopt(fShare, CURLSHOPT_USERDATA, this);
  curl_share_setopt(fShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(fShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(fShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

HttpConnectionCache::~HttpConnectionCache() {
  if (fIdle.Curl) curl_easy_cleanup(fIdle.Curl);  // before the share, which refuses to go while in use
  curl_slist_free_all(fIdle.HeaderLines);
  curl_share_cleanup(fShare);
}

HttpConnectionCache::IdleHandle HttpConnectionCache::TakeTransferHandle() {
  std::lock_guard lock(fIdleLock);
  // std::exchange empties the slot, so two clients never get the same handle; with none waiting
  // the caller gets a null Curl.
  return std::exchange(fIdle, {});
}

void HttpConnectionCache::KeepTransferHandle(IdleHandle aHandle) {
  {
    std::lock_guard lock(fIdleLock);
    // Only one handle is kept; when the slot is already filled, the handle given back and its
    // header list are freed outside the lock.
    if (!fIdle.Curl) {
      fIdle = std::move(aHandle);
      return;
    }
  }
  curl_easy_cleanup(aHandle.Curl);
  curl_slist_free_all(aHandle.HeaderLines);
}

void HttpConnectionCache::Lock(CURL*, curl_lock_data aData, curl_lock_access, void* aCache) {
  // aData indexes fLocks, sized CURL_LOCK_DATA_LAST; shared and exclusive access both take the
  // same mutex.
  static_cast<HttpConnectionCache*>(aCache)->fLocks[aData].lock();
}

void HttpConnectionCache::Unlock(CURL*, curl_lock_data aData, void* aCache) {
  static_cast<HttpConnectionCache*>(aCache)->fLocks[aData].unlock();
}

}  // namespace vrtf
