#!/usr/bin/python3
"""A host that runs GLib's default main loop itself, as GTK, Qt, SWT and JavaFX tills do, and
calls PRINT from a worker thread while the loop runs.

    glib_host.py gtk|glib LIBRARY OPEN_REQUEST_FILE PRINT_REQUEST_FILE

gtk: Gtk.main() runs a window with a button; the button is clicked every 20 ms before, during and
after the PRINT. glib: a GLib.MainLoop with a 10 ms timer. Prints one JSON object: the PRINT's
result and output, and on which threads the host's own callbacks ran.
"""
import ctypes
import json
import re
import sys
import threading

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib  # noqa: E402

BSTR = ctypes.c_void_p


def load(path):
    library = ctypes.CDLL(path)
    library.SysAllocStringLen.argtypes = [ctypes.c_char_p, ctypes.c_uint32]
    library.SysAllocStringLen.restype = BSTR
    library.SysFreeString.argtypes = [BSTR]
    library.SysStringLen.argtypes = [BSTR]
    library.SysStringLen.restype = ctypes.c_uint32
    for name in ("OPEN", "PRINT", "CLOSE"):
        operation = getattr(library, name)
        operation.argtypes = [BSTR, ctypes.POINTER(BSTR), ctypes.POINTER(BSTR)]
        operation.restype = ctypes.c_int16
    return library


def call(library, name, request):
    units = request.encode("utf-16-le")
    request_bstr = library.SysAllocStringLen(units, len(units) // 2)
    output, error = BSTR(), BSTR()

    def text(bstr):
        return ctypes.string_at(bstr, library.SysStringLen(bstr) * 2).decode("utf-16-le") if bstr else ""

    result = getattr(library, name)(request_bstr, ctypes.byref(output), ctypes.byref(error))
    texts = text(output.value), text(error.value)
    for bstr in (request_bstr, output.value, error.value):
        library.SysFreeString(bstr)
    return result, texts[0], texts[1]


def main(argv):
    mode, library_path, open_file, print_file = argv[1:5]
    library = load(library_path)
    main_thread = threading.get_ident()
    callbacks = {"main": 0, "other": 0}
    outcome = {}

    def count():
        callbacks["main" if threading.get_ident() == main_thread else "other"] += 1

    if mode == "gtk":
        from gi.repository import Gtk
        window = Gtk.Window(title="till")
        button = Gtk.Button(label="sale")
        button.connect("clicked", lambda _button: count())
        window.add(button)
        window.show_all()
        GLib.timeout_add(20, lambda: (button.clicked(), True)[1])
        quit_loop = Gtk.main_quit
    else:
        loop = GLib.MainLoop()
        GLib.timeout_add(10, lambda: (count(), True)[1])
        quit_loop = loop.quit

    def worker():
        try:
            code, opened, error = call(library, "OPEN", open(open_file, encoding="utf-8").read())
            handle = re.search(r"<Handle>(\d+)</Handle>", opened)
            outcome["open"] = [code, error]
            if handle:
                request = open(print_file, encoding="utf-8").read().replace("{{HANDLE}}", handle.group(1))
                before = dict(callbacks)
                code, output, error = call(library, "PRINT", request)
                outcome["print"] = [code, output, error]
                outcome["callbacksDuringPrint"] = callbacks["main"] - before["main"]
                call(library, "CLOSE", f"<TaxFree><Handle>{handle.group(1)}</Handle></TaxFree>")
        finally:
            # A last half second of the host's own callbacks after the PRINT.
            GLib.timeout_add(500, lambda: (quit_loop(), False)[1])

    threading.Thread(target=worker, daemon=True).start()
    if mode == "gtk":
        Gtk.main()
    else:
        loop.run()
    outcome["callbacks"] = callbacks
    print(json.dumps(outcome))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
