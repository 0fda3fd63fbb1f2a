/*
 * Maps the failures that GLib, GIO TLS, libsoup and WebKitGTK report onto the numbered statuses of
 * WebErrorStatus. Each function returns one of the enum's values as an int32_t, and kUnknown (0)
 * when nothing fits.
 */
#pragma once
// Load failures are numbered as WebView2's web error status, so that "Navigation failed with error
// code: N" means the same N whichever browser shows the page.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>

namespace vrtf::window {

// These numbers are what a failed navigation reports, so renumbering a member changes the code
// shown for that failure.
enum WebErrorStatus : int32_t {
  kUnknown = 0,
  kCertificateCommonNameIsIncorrect = 1,
  kCertificateExpired = 2,
  kClientCertificateContainsErrors = 3,
  kCertificateRevoked = 4,
  kCertificateIsInvalid = 5,
  kServerUnreachable = 6,
  kTimeout = 7,
  kErrorHttpInvalidServerResponse = 8,
  kConnectionAborted = 9,
  kConnectionReset = 10,
  kDisconnected = 11,
  kCannotConnect = 12,
  kHostNameNotResolved = 13,
  kOperationCanceled = 14,
  kRedirectFailed = 15,
  kUnexpectedError = 16,
  kValidAuthenticationCredentialsRequired = 17,
  kValidProxyAuthenticationRequired = 18,
};

// Only the first matching flag counts, in this order. A certificate both expired and naming the
// wrong host gives kCertificateCommonNameIsIncorrect (1). Flags outside these three, such as an
// unknown authority, give kCertificateIsInvalid (5).
inline int32_t StatusOfTlsFlags(GTlsCertificateFlags aFlags) {
  if (aFlags & G_TLS_CERTIFICATE_BAD_IDENTITY) return kCertificateCommonNameIsIncorrect;
  if (aFlags & G_TLS_CERTIFICATE_EXPIRED) return kCertificateExpired;
  if (aFlags & G_TLS_CERTIFICATE_REVOKED) return kCertificateRevoked;
  return kCertificateIsInvalid;
}

// aError is dereferenced without a check, so callers pass a real error.
inline int32_t StatusOfError(const GError* aError) {
  if (aError->domain == G_IO_ERROR) {
    switch (aError->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return kCannotConnect;
      case G_IO_ERROR_TIMED_OUT: return kTimeout;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE: return kServerUnreachable;
      case G_IO_ERROR_BROKEN_PIPE:  // also CONNECTION_CLOSED
      case G_IO_ERROR_PARTIAL_INPUT: return kConnectionReset;  // closed before the whole reply
      case G_IO_ERROR_HOST_NOT_FOUND: return kHostNameNotResolved;
      case G_IO_ERROR_INVALID_DATA: return kErrorHttpInvalidServerResponse;
      case G_IO_ERROR_NOT_CONNECTED: return kDisconnected;
      case G_IO_ERROR_PROXY_AUTH_FAILED:
      case G_IO_ERROR_PROXY_NEED_AUTH: return kValidProxyAuthenticationRequired;
      case G_IO_ERROR_CANCELLED: return kOperationCanceled;
      default: return kUnexpectedError;
    }
  }
  if (aError->domain == G_RESOLVER_ERROR) return kHostNameNotResolved;
  if (aError->domain == G_TLS_ERROR) {
    return aError->code == G_TLS_ERROR_CERTIFICATE_REQUIRED ? kClientCertificateContainsErrors : kCertificateIsInvalid;
  }
  // The libsoup error domain is found by its quark name, so no libsoup header is needed here.
  if (aError->domain == g_quark_from_static_string("soup-session-error-quark")) {
    // Parsing and encoding errors (0, 1) are malformed replies; the others are redirect trouble.
    return aError->code <= 1 ? kErrorHttpInvalidServerResponse : kRedirectFailed;
  }
  if (aError->domain == WEBKIT_NETWORK_ERROR) {
    // Cancellation gives the same status as G_IO_ERROR_CANCELLED. Any WebKit network code other
    // than these two gives kUnknown (0).
    if (aError->code == WEBKIT_NETWORK_ERROR_CANCELLED) return kOperationCanceled;
    if (aError->code == WEBKIT_NETWORK_ERROR_TRANSPORT) return kConnectionAborted;
    return kUnknown;
  }
  // A load stopped by a WebKit policy error counts as kUnexpectedError (16).
  if (aError->domain == WEBKIT_POLICY_ERROR) return kUnexpectedError;
  return kUnknown;
}

// Only the two authentication codes have a status. Any other HTTP code, 404 or 500 among them,
// gives kUnknown (0).
inline int32_t StatusOfHttpCode(guint aCode) {
  if (aCode == 401) return kValidAuthenticationCredentialsRequired;
  if (aCode == 407) return kValidProxyAuthenticationRequired;
  return kUnknown;
}

}  // namespace vrtf::window
