/* A C host: loads libVRTF_GLOBALBLUE_20.so with dlopen and runs one session against the service.
 *
 *   host LIBRARY SERVICE_URL PRINTER_FILE
 *
 * The voucher of the REPRINT goes through the printer manager library to PRINTER_FILE (ESC/POS).
 *
 * Strings: the host allocates each request BSTR (vrtf_bstr_alloc_len) and frees it after the call;
 * the library allocates the output and error BSTRs, and the host frees them with vrtf_bstr_free
 * (the same malloc layout as the library's SysFreeString). A null BSTR is the empty text. */
#include <dlfcn.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "VRTF_GLOBALBLUE_20.h"

typedef int16_t (*Operation)(BSTR request, BSTR* output, BSTR* error);

/* UTF-8 text as a new BSTR (UTF-16LE); NULL when it cannot be converted. */
static BSTR ToBstr(const char* text) {
  size_t in_left = strlen(text), out_size = in_left * 2 + 2, out_left = out_size;
  vrtf_char16* units = malloc(out_size);
  char *in = (char*)text, *out = (char*)units;
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  BSTR result = NULL;
  if (units && cd != (iconv_t)-1 && iconv(cd, &in, &in_left, &out, &out_left) != (size_t)-1)
    result = vrtf_bstr_alloc_len(units, (uint32_t)((out_size - out_left) / 2));
  if (cd != (iconv_t)-1) iconv_close(cd);
  free(units);
  return result;
}

/* A BSTR as new UTF-8 text (the caller frees it); "" for a null BSTR. */
static char* FromBstr(BSTR text) {
  size_t in_left = (size_t)vrtf_bstr_len(text) * 2, out_size = in_left * 2 + 1, out_left = out_size;
  char* utf8 = calloc(out_size, 1);
  char *in = (char*)text, *out = utf8;
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  if (utf8 && in_left && cd != (iconv_t)-1) iconv(cd, &in, &in_left, &out, &out_left);
  if (cd != (iconv_t)-1) iconv_close(cd);
  return utf8;
}

/* Calls that did not give the result they should have. */
static int failures = 0;

/* Calls one export and prints what came back; returns the output text (the caller frees it). A
 * result other than the expected one (0, or -1 for the deliberately bad request) is a failure. */
static char* Call(void* library, const char* name, const char* request, int expected) {
  /* dlsym hands back an object pointer; ISO C converts it to a function pointer only by copying. */
  void* symbol = dlsym(library, name);
  Operation operation;
  memcpy(&operation, &symbol, sizeof operation);
  BSTR in = ToBstr(request), output = NULL, error = NULL;
  int16_t result = operation(in, &output, &error);
  vrtf_bstr_free(in); /* the request stays ours: the library only reads it */
  char* output_text = FromBstr(output);
  char* error_text = FromBstr(error);
  vrtf_bstr_free(output); /* output and error are ours to free */
  vrtf_bstr_free(error);
  printf("%s result=%d\n  output: %s\n  error: %s\n", name, result, output_text, error_text);
  if (result != expected) failures++;
  free(error_text);
  return output_text;
}

/* The value of <Handle>...</Handle> in OPEN's output. */
static long HandleOf(const char* open_output) {
  const char* start = strstr(open_output, "<Handle>");
  return start ? strtol(start + strlen("<Handle>"), NULL, 10) : 0;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s LIBRARY SERVICE_URL PRINTER_FILE\n", argv[0]);
    return 2;
  }
  if (strpbrk(argv[2], "<>&\"'") || strpbrk(argv[3], "<>&\"'")) { /* pasted into the requests below */
    fprintf(stderr, "the service URL and the printer file must not contain < > & \" '\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW);
  if (!library) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }

  char request[2048];
  free(Call(library, "VERSION", "VRTF_GLOBALBLUE_20", 0));

  snprintf(request, sizeof request,
           "<TaxFreeRequest><Driver>VRTF_GLOBALBLUE_20</Driver><LogId>c-host</LogId>"
           "<Connection><Type>http</Type><URL>%s</URL><User>sandbox</User><Password>sandbox</Password>"
           "</Connection><Parameters><ShopID>SHOP-0001</ShopID><DeskID>DESK-01</DeskID>"
           "<Language>en</Language><FPType>File</FPType><FPAddress>%s</FPAddress><FPProtocol>ESCPOS</FPProtocol>"
           "</Parameters></TaxFreeRequest>",
           argv[2], argv[3]);
  char* opened = Call(library, "OPEN", request, 0);
  long handle = HandleOf(opened);
  free(opened);

  snprintf(request, sizeof request,
           "<TaxFreeRequest><Handle>%ld</Handle><Parameters/><Eligibility>"
           "<CountryISOAlphaCode>CN</CountryISOAlphaCode><GrossAmount>120.00</GrossAmount>"
           "</Eligibility></TaxFreeRequest>",
           handle);
  free(Call(library, "ELIGIBILITY", request, 0));

  /* Reprints the voucher of a form the service issued earlier: the receipt names it. */
  snprintf(request, sizeof request,
           "<TaxFreeRequest><Handle>%ld</Handle><Parameters/><Receipt><Type>Sale</Type>"
           "<TotalAmount>412.50</TotalAmount><References><OriginalReceipt><ReceiptNumber>GB-2026-000123"
           "</ReceiptNumber></OriginalReceipt></References><Lines/><Taxes/><Payments/></Receipt></TaxFreeRequest>",
           handle);
  free(Call(library, "REPRINT", request, 0));

  /* Bad input: the library answers -1 and says why in the error text. */
  free(Call(library, "ELIGIBILITY", "this is not XML", -1));

  snprintf(request, sizeof request, "<TaxFreeRequest><Handle>%ld</Handle><Parameters/></TaxFreeRequest>",
           handle);
  free(Call(library, "CLOSE", request, 0));

  dlclose(library);
  if (failures) {
    fprintf(stderr, "%d call(s) did not give the expected result\n", failures);
    return 1;
  }
  return 0;
}
