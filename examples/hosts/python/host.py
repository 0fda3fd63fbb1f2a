#!/usr/bin/env python3
"""A Python host: loads libVRTF_GLOBALBLUE_20.so with ctypes and runs one session.

    host.py LIBRARY SERVICE_URL PRINTER_FILE

The voucher of the REPRINT goes through the printer manager library to PRINTER_FILE (ESC/POS).

Strings: ctypes has no BSTR type (c_wchar is 4 bytes on Linux), so the host makes each request
BSTR with the library's SysAllocStringLen from UTF-16LE bytes and frees it with SysFreeString after
the call. The library allocates the output and error BSTRs; the host reads them and frees them with
SysFreeString. A null BSTR (None) is the empty text.
"""
import ctypes
import re
import sys
from xml.sax.saxutils import escape

BSTR = ctypes.c_void_p


def load(path):
    library = ctypes.CDLL(path)
    library.SysAllocStringLen.argtypes = [ctypes.c_char_p, ctypes.c_uint32]
    library.SysAllocStringLen.restype = BSTR
    library.SysFreeString.argtypes = [BSTR]
    library.SysFreeString.restype = None
    library.SysStringLen.argtypes = [BSTR]
    library.SysStringLen.restype = ctypes.c_uint32
    for name in ("OPEN", "CLOSE", "PRINT", "REPRINT", "VOID", "ELIGIBILITY", "CHECKSTATUS",
                 "GETSUPPORT", "VERSION"):
        operation = getattr(library, name)
        operation.argtypes = [BSTR, ctypes.POINTER(BSTR), ctypes.POINTER(BSTR)]
        operation.restype = ctypes.c_int16
    return library


def to_bstr(library, text):
    units = text.encode("utf-16-le")
    return library.SysAllocStringLen(units, len(units) // 2)


def from_bstr(library, bstr):
    if not bstr:
        return ""
    return ctypes.string_at(bstr, library.SysStringLen(bstr) * 2).decode("utf-16-le")


failures = 0


def call(library, name, request, expected=0):
    """Calls one export, prints what came back and returns the output text. A result other than
    the expected one (0, or -1 for the deliberately bad request) counts as a failure."""
    global failures
    request_bstr = to_bstr(library, request)
    output, error = BSTR(), BSTR()
    try:
        result = getattr(library, name)(request_bstr, ctypes.byref(output), ctypes.byref(error))
        output_text = from_bstr(library, output.value)
        error_text = from_bstr(library, error.value)
    finally:
        library.SysFreeString(request_bstr)  # the request stays ours
        library.SysFreeString(output.value)  # output and error are ours to free
        library.SysFreeString(error.value)
    print(f"{name} result={result}\n  output: {output_text}\n  error: {error_text}")
    if result != expected:
        failures += 1
    return output_text


def main(argv):
    if len(argv) != 4:
        print(f"usage: {argv[0]} LIBRARY SERVICE_URL PRINTER_FILE", file=sys.stderr)
        return 2
    library = load(argv[1])
    service_url = escape(argv[2])
    printer_file = escape(argv[3])

    call(library, "VERSION", "VRTF_GLOBALBLUE_20")
    opened = call(library, "OPEN",
                  "<TaxFreeRequest><Driver>VRTF_GLOBALBLUE_20</Driver><LogId>python-host</LogId>"
                  f"<Connection><Type>http</Type><URL>{service_url}</URL><User>sandbox</User>"
                  "<Password>sandbox</Password></Connection><Parameters><ShopID>SHOP-0001</ShopID>"
                  "<DeskID>DESK-01</DeskID><Language>en</Language><FPType>File</FPType>"
                  f"<FPAddress>{printer_file}</FPAddress><FPProtocol>ESCPOS</FPProtocol></Parameters>"
                  "</TaxFreeRequest>")
    match = re.search(r"<Handle>(\d+)</Handle>", opened)
    handle = match.group(1) if match else "0"

    call(library, "ELIGIBILITY",
         f"<TaxFreeRequest><Handle>{handle}</Handle><Parameters/><Eligibility>"
         "<CountryISOAlphaCode>CN</CountryISOAlphaCode><GrossAmount>120.00</GrossAmount>"
         "</Eligibility></TaxFreeRequest>")
    # Reprints the voucher of a form the service issued earlier: the receipt names it.
    call(library, "REPRINT",
         f"<TaxFreeRequest><Handle>{handle}</Handle><Parameters/><Receipt><Type>Sale</Type>"
         "<TotalAmount>412.50</TotalAmount><References><OriginalReceipt><ReceiptNumber>GB-2026-000123"
         "</ReceiptNumber></OriginalReceipt></References><Lines/><Taxes/><Payments/></Receipt></TaxFreeRequest>")
    # Bad input: the library answers -1 and says why in the error text.
    call(library, "ELIGIBILITY", "this is not XML", expected=-1)
    call(library, "CLOSE", f"<TaxFreeRequest><Handle>{handle}</Handle><Parameters/></TaxFreeRequest>")
    if failures:
        print(f"{failures} call(s) did not give the expected result", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
