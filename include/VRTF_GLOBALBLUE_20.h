/* Public interface of libVRTF_GLOBALBLUE_20: the nine operation exports and the BSTR contract.
 *
 * A BSTR is a pointer to UTF-16LE text. On Windows it is an OLE BSTR of oleaut32 and the exports
 * are stdcall. Elsewhere it is allocated with malloc as a 4-byte byte length, the text and a
 * two-byte terminator; the pointer points past the length. The empty string may be a
 * null BSTR. Every operation takes the request by value (the caller keeps ownership) and stores a
 * newly allocated BSTR in *output and *error (null for an empty text); release them with
 * SysFreeString. A null output pointer is never written through. The result is 0 or -1.
 *
 * Plug-in libraries can use the inline vrtf_bstr_* functions below instead of linking to the
 * library. */
#ifndef VRTF_GLOBALBLUE_20_H
#define VRTF_GLOBALBLUE_20_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
/* Windows: OLE BSTRs of oleaut32 (SysAllocString, SysFreeString, SysStringLen), stdcall. */
#include <windows.h>
#include <oleauto.h>
typedef OLECHAR vrtf_char16;
#define VRTF_CALL __stdcall
#ifdef VRTF_BUILDING_LIBRARY
#define VRTF_API __declspec(dllexport)
#else
#define VRTF_API __declspec(dllimport)
#endif
/* Plug-in libraries (printer manager, fiscal processor) mark their own exports with these. */
#define VRTF_PLUGIN_EXPORT __declspec(dllexport)
#define VRTF_PLUGIN_CALL __stdcall
#else
#ifdef __cplusplus
typedef char16_t vrtf_char16;
#else
#include <uchar.h>
typedef char16_t vrtf_char16;
#endif
#ifndef VRTF_BSTR_DEFINED
#define VRTF_BSTR_DEFINED
typedef vrtf_char16* BSTR;
#endif
#define VRTF_CALL
/* The library's own build defines VRTF_BUILDING_LIBRARY and exports; everyone else imports. */
#ifdef VRTF_BUILDING_LIBRARY
#define VRTF_API __attribute__((visibility("default")))
#else
#define VRTF_API
#endif
#define VRTF_PLUGIN_EXPORT __attribute__((visibility("default")))
#define VRTF_PLUGIN_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Plug-in libraries whose own exports share these names (a fiscal processor's OPEN) define
 * VRTF_BSTR_ONLY before including this header: they get the BSTR contract alone. */
#ifndef VRTF_BSTR_ONLY
/* windows.h defines VOID as a macro for void; the export of that name is declared without it. */
#ifdef VOID
#pragma push_macro("VOID")
#undef VOID
#define VRTF_VOID_MACRO_SAVED
#endif
VRTF_API int16_t VRTF_CALL OPEN(BSTR request, BSTR* output, BSTR* error);
VRTF_API int16_t VRTF_CALL CLOSE(BSTR request, BSTR* output, BSTR* error);
VRTF_API int16_t VRTF_CALL PRINT(BSTR request, BSTR* output, BSTR* error);
VRTF_API int16_t VRTF_CALL REPRINT(BSTR request, BSTR* output, BSTR* error);
VRTF_API int16_t VRTF_CALL VOID(BSTR request, BSTR* output, BSTR* error);
VRTF_API int16_t VRTF_CALL ELIGIBILITY(BSTR request, BSTR* output, BSTR* error);
VRTF_API int16_t VRTF_CALL CHECKSTATUS(BSTR request, BSTR* output, BSTR* error);
VRTF_API int16_t VRTF_CALL GETSUPPORT(BSTR request, BSTR* output, BSTR* error);
/* request: the driver name as plain text; output: "Version x - dd/mm/yyyy" or null. Always 0. */
VRTF_API int16_t VRTF_CALL VERSION(BSTR request, BSTR* output, BSTR* error);
/* VOID under a name that windows.h leaves alone, for hosts that call it directly. */
static inline int16_t vrtf_void(BSTR request, BSTR* output, BSTR* error) { return VOID(request, output, error); }
#ifdef VRTF_VOID_MACRO_SAVED
#pragma pop_macro("VOID")
#undef VRTF_VOID_MACRO_SAVED
#endif

#if !defined(_WIN32)
/* On Windows these are oleaut32's own. */
VRTF_API BSTR SysAllocString(const vrtf_char16* text);
VRTF_API BSTR SysAllocStringLen(const vrtf_char16* text, uint32_t length);
VRTF_API void SysFreeString(BSTR text);
VRTF_API uint32_t SysStringLen(BSTR text);
#endif
#endif

/* Inline implementation of the same contract, for hosts and plug-ins that do not link to the
 * library. */
#if defined(_WIN32)
static inline BSTR vrtf_bstr_alloc_len(const vrtf_char16* text, uint32_t length) {
  return SysAllocStringLen(text, (UINT)length);
}
static inline BSTR vrtf_bstr_alloc(const vrtf_char16* text) { return text ? SysAllocString(text) : NULL; }
static inline uint32_t vrtf_bstr_len(BSTR text) { return (uint32_t)SysStringLen(text); }
static inline void vrtf_bstr_free(BSTR text) { SysFreeString(text); }
#else
static inline BSTR vrtf_bstr_alloc_len(const vrtf_char16* text, uint32_t length) {
  if (length > 0x7FFFFFF0u / 2u) return NULL;
  unsigned char* block = (unsigned char*)malloc(4u + (size_t)length * 2u + 2u);
  if (!block) return NULL;
  uint32_t bytes = length * 2u;
  memcpy(block, &bytes, 4);
  if (text && length) memcpy(block + 4, text, (size_t)length * 2u);
  else memset(block + 4, 0, (size_t)length * 2u);
  block[4 + bytes] = 0;
  block[5 + bytes] = 0;
  return (BSTR)(void*)(block + 4);
}

static inline BSTR vrtf_bstr_alloc(const vrtf_char16* text) {
  uint32_t length = 0;
  if (!text) return NULL;
  while (text[length]) ++length;
  return vrtf_bstr_alloc_len(text, length);
}

static inline uint32_t vrtf_bstr_len(BSTR text) {
  uint32_t bytes;
  if (!text) return 0;
  memcpy(&bytes, (unsigned char*)(void*)text - 4, 4);
  return bytes / 2u;
}

static inline void vrtf_bstr_free(BSTR text) {
  if (text) free((unsigned char*)(void*)text - 4);
}

#endif

#ifdef __cplusplus
}
#endif

#endif
