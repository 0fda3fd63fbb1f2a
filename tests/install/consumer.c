/* A host written in C against the installed library: the header from the include folder, the
 * library linked by name. Prints the driver's version and a refused request's error text. */
#include <stdio.h>

#include <VRTF_GLOBALBLUE_20.h>

static void Print(const char* label, BSTR text) {
  printf("%s:", label);
  for (uint32_t i = 0; text && i < SysStringLen(text); ++i) putchar(text[i] < 128 ? (char)text[i] : '?');
  putchar('\n');
}

int main(void) {
  BSTR name = SysAllocString(u"VRTF_GLOBALBLUE_20");
  BSTR output = NULL, error = NULL;
  int16_t code = VERSION(name, &output, &error);
  Print("version", output);
  SysFreeString(output);
  SysFreeString(error);
  SysFreeString(name);

  BSTR request = SysAllocString(u"<R><Driver>VRTF_GLOBALBLUE_20</Driver></R>");
  int16_t refused = OPEN(request, &output, &error);
  Print("error", error);
  SysFreeString(output);
  SysFreeString(error);
  SysFreeString(request);
  return code == 0 && refused == -1 ? 0 : 1;
}
