// A Java host: calls libVRTF_GLOBALBLUE_20.so through JNA and runs one session.
//
//   java -cp /usr/share/java/jna.jar:. Host LIBRARY SERVICE_URL PRINTER_FILE
//
// The voucher of the REPRINT goes through the printer manager library to PRINTER_FILE (ESC/POS).
//
// Strings: JNA has no BSTR type, so the host makes each request BSTR with the library's
// SysAllocStringLen and frees it with SysFreeString after the call. The library allocates the
// output and error BSTRs; the host reads SysStringLen UTF-16 units from each and frees it with
// SysFreeString. A null BSTR is the empty text.
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.Pointer;
import com.sun.jna.ptr.PointerByReference;
import java.nio.charset.StandardCharsets;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

public class Host {
  public interface TaxFree extends Library {
    short OPEN(Pointer request, PointerByReference output, PointerByReference error);
    short CLOSE(Pointer request, PointerByReference output, PointerByReference error);
    short ELIGIBILITY(Pointer request, PointerByReference output, PointerByReference error);
    short REPRINT(Pointer request, PointerByReference output, PointerByReference error);
    short VERSION(Pointer request, PointerByReference output, PointerByReference error);

    // JNA maps Java char to the 4-byte wchar_t of Linux, so BSTR text goes as UTF-16LE bytes.
    Pointer SysAllocStringLen(byte[] text, int length);
    void SysFreeString(Pointer text);
    int SysStringLen(Pointer text);
  }

  interface Operation {
    short call(Pointer request, PointerByReference output, PointerByReference error);
  }

  private final TaxFree library;

  Host(String path) {
    library = Native.load(path, TaxFree.class);
  }

  private String read(Pointer bstr) {
    if (bstr == null) return "";
    return new String(bstr.getByteArray(0, 2 * library.SysStringLen(bstr)), StandardCharsets.UTF_16LE);
  }

  // Calls that did not give the result they should have.
  int failures = 0;

  String call(String name, Operation operation, String request) {
    return call(name, operation, request, 0);
  }

  // Calls one export, prints what came back and returns the output text. A result other than the
  // expected one (0, or -1 for the deliberately bad request) counts as a failure.
  String call(String name, Operation operation, String request, int expected) {
    byte[] units = request.getBytes(StandardCharsets.UTF_16LE);
    Pointer in = library.SysAllocStringLen(units, units.length / 2);
    PointerByReference output = new PointerByReference();
    PointerByReference error = new PointerByReference();
    try {
      short result = operation.call(in, output, error);
      String outputText = read(output.getValue());
      System.out.print(name + " result=" + result + "\n  output: " + outputText + "\n  error: "
          + read(error.getValue()) + "\n");
      if (result != expected) failures++;
      return outputText;
    } finally {
      library.SysFreeString(in); // the request stays ours
      library.SysFreeString(output.getValue()); // output and error are ours to free
      library.SysFreeString(error.getValue());
    }
  }

  static String escapeXml(String text) {
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
  }

  public static void main(String[] args) {
    if (args.length != 3) {
      System.err.println("usage: java Host LIBRARY SERVICE_URL PRINTER_FILE");
      System.exit(2);
    }
    Host host = new Host(args[0]);
    TaxFree tf = host.library;
    String serviceUrl = escapeXml(args[1]);
    String printerFile = escapeXml(args[2]);

    host.call("VERSION", tf::VERSION, "VRTF_GLOBALBLUE_20");
    String opened = host.call("OPEN", tf::OPEN,
        "<TaxFreeRequest><Driver>VRTF_GLOBALBLUE_20</Driver><LogId>java-host</LogId>"
            + "<Connection><Type>http</Type><URL>" + serviceUrl + "</URL><User>sandbox</User>"
            + "<Password>sandbox</Password></Connection><Parameters><ShopID>SHOP-0001</ShopID>"
            + "<DeskID>DESK-01</DeskID><Language>en</Language><FPType>File</FPType><FPAddress>" + printerFile
            + "</FPAddress><FPProtocol>ESCPOS</FPProtocol></Parameters></TaxFreeRequest>");
    Matcher match = Pattern.compile("<Handle>(\\d+)</Handle>").matcher(opened);
    String handle = match.find() ? match.group(1) : "0";

    host.call("ELIGIBILITY", tf::ELIGIBILITY,
        "<TaxFreeRequest><Handle>" + handle + "</Handle><Parameters/><Eligibility>"
            + "<CountryISOAlphaCode>CN</CountryISOAlphaCode><GrossAmount>120.00</GrossAmount>"
            + "</Eligibility></TaxFreeRequest>");
    // Reprints the voucher of a form the service issued earlier: the receipt names it.
    host.call("REPRINT", tf::REPRINT,
        "<TaxFreeRequest><Handle>" + handle + "</Handle><Parameters/><Receipt><Type>Sale</Type>"
            + "<TotalAmount>412.50</TotalAmount><References><OriginalReceipt><ReceiptNumber>GB-2026-000123"
            + "</ReceiptNumber></OriginalReceipt></References><Lines/><Taxes/><Payments/></Receipt></TaxFreeRequest>");
    // Bad input: the library answers -1 and says why in the error text.
    host.call("ELIGIBILITY", tf::ELIGIBILITY, "this is not XML", -1);
    host.call("CLOSE", tf::CLOSE, "<TaxFreeRequest><Handle>" + handle + "</Handle><Parameters/></TaxFreeRequest>");
    if (host.failures > 0) {
      System.err.println(host.failures + " call(s) did not give the expected result");
      System.exit(1);
    }
  }
}
