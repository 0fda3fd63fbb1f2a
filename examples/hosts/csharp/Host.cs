// A C# host (Mono or .NET): calls libVRTF_GLOBALBLUE_20.so through P/Invoke and runs one session.
//
//   mono Host.exe SERVICE_URL PRINTER_FILE   (the library is found as "VRTF_GLOBALBLUE_20" on the
//   library path; the voucher of the REPRINT goes through the printer manager to PRINTER_FILE)
//
// Strings: with [MarshalAs(UnmanagedType.BStr)] the runtime allocates the request BSTR before the
// call and frees it afterwards, and turns the output and error BSTRs that the library allocated
// into managed strings, freeing them with the runtime's BSTR release (the same malloc layout as
// the library's). A null BSTR arrives as null.
using System;
using System.Runtime.InteropServices;
using System.Security;
using System.Text.RegularExpressions;

static class TaxFree
{
    const string Library = "VRTF_GLOBALBLUE_20";

    public delegate short Operation(string request, out string output, out string error);

    [DllImport(Library)] static extern short OPEN([MarshalAs(UnmanagedType.BStr)] string request,
        [MarshalAs(UnmanagedType.BStr)] out string output, [MarshalAs(UnmanagedType.BStr)] out string error);
    [DllImport(Library)] static extern short CLOSE([MarshalAs(UnmanagedType.BStr)] string request,
        [MarshalAs(UnmanagedType.BStr)] out string output, [MarshalAs(UnmanagedType.BStr)] out string error);
    [DllImport(Library)] static extern short ELIGIBILITY([MarshalAs(UnmanagedType.BStr)] string request,
        [MarshalAs(UnmanagedType.BStr)] out string output, [MarshalAs(UnmanagedType.BStr)] out string error);
    [DllImport(Library)] static extern short REPRINT([MarshalAs(UnmanagedType.BStr)] string request,
        [MarshalAs(UnmanagedType.BStr)] out string output, [MarshalAs(UnmanagedType.BStr)] out string error);
    [DllImport(Library)] static extern short VERSION([MarshalAs(UnmanagedType.BStr)] string request,
        [MarshalAs(UnmanagedType.BStr)] out string output, [MarshalAs(UnmanagedType.BStr)] out string error);

    // Calls that did not give the result they should have.
    static int failures = 0;

    // Calls one export, prints what came back and returns the output text. A result other than the
    // expected one (0, or -1 for the deliberately bad request) counts as a failure.
    static string Call(string name, Operation operation, string request, int expected = 0)
    {
        string output, error;
        short result = operation(request, out output, out error);
        Console.Write("{0} result={1}\n  output: {2}\n  error: {3}\n", name, result, output ?? "", error ?? "");
        if (result != expected) failures++;
        return output ?? "";
    }

    static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: mono Host.exe SERVICE_URL PRINTER_FILE");
            return 2;
        }
        string serviceUrl = SecurityElement.Escape(args[0]);
        string printerFile = SecurityElement.Escape(args[1]);

        Call("VERSION", VERSION, "VRTF_GLOBALBLUE_20");
        string opened = Call("OPEN", OPEN,
            "<TaxFreeRequest><Driver>VRTF_GLOBALBLUE_20</Driver><LogId>csharp-host</LogId>" +
            "<Connection><Type>http</Type><URL>" + serviceUrl + "</URL><User>sandbox</User>" +
            "<Password>sandbox</Password></Connection><Parameters><ShopID>SHOP-0001</ShopID>" +
            "<DeskID>DESK-01</DeskID><Language>en</Language><FPType>File</FPType><FPAddress>" + printerFile +
            "</FPAddress><FPProtocol>ESCPOS</FPProtocol></Parameters></TaxFreeRequest>");
        Match match = Regex.Match(opened, "<Handle>(\\d+)</Handle>");
        string handle = match.Success ? match.Groups[1].Value : "0";

        Call("ELIGIBILITY", ELIGIBILITY,
            "<TaxFreeRequest><Handle>" + handle + "</Handle><Parameters/><Eligibility>" +
            "<CountryISOAlphaCode>CN</CountryISOAlphaCode><GrossAmount>120.00</GrossAmount>" +
            "</Eligibility></TaxFreeRequest>");
        // Reprints the voucher of a form the service issued earlier: the receipt names it.
        Call("REPRINT", REPRINT,
            "<TaxFreeRequest><Handle>" + handle + "</Handle><Parameters/><Receipt><Type>Sale</Type>" +
            "<TotalAmount>412.50</TotalAmount><References><OriginalReceipt><ReceiptNumber>GB-2026-000123" +
            "</ReceiptNumber></OriginalReceipt></References><Lines/><Taxes/><Payments/></Receipt></TaxFreeRequest>");
        // Bad input: the library answers -1 and says why in the error text.
        Call("ELIGIBILITY", ELIGIBILITY, "this is not XML", -1);
        Call("CLOSE", CLOSE, "<TaxFreeRequest><Handle>" + handle + "</Handle><Parameters/></TaxFreeRequest>");
        if (failures > 0)
        {
            Console.Error.WriteLine("{0} call(s) did not give the expected result", failures);
            return 1;
        }
        return 0;
    }
}
