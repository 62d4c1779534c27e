#!/usr/bin/env python3
"""The X11 helpers of tools/e2e-xvfb.sh, on the standard library and libX11 alone.

  e2e-x11.py png SHOT.xwd OUT.png       writes the screen dump (xwd -root) as a PNG
  e2e-x11.py pixel SHOT.xwd X Y [X Y]... prints "R G B" of each screen pixel, one line each
  e2e-x11.py close WINDOW               asks the window to close, as a window manager's close
                                        button does (WM_PROTOCOLS / WM_DELETE_WINDOW)

Screen dumps are those of xwd on a 24-bit TrueColor screen (ZPixmap, 24 or 32 bits a pixel);
any other format is refused with exit code 2.
"""
import ctypes
import ctypes.util
import os
import struct
import sys
import zlib


def read_xwd(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 100:
        raise SystemExit("%s: not a screen dump" % path)
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        print("%s: only ZPixmap dumps of 24 or 32 bits a pixel are read (version %d, format %d, %d bits)"
              % (path, version, pixmap_format, bits_per_pixel), file=sys.stderr)
        sys.exit(2)
    offset = header_size + ncolors * 12
    pixels = data[offset:offset + bytes_per_line * height]
    order = "little" if byte_order == 0 else "big"
    return (width, height, bytes_per_line, pixels, order, (red_mask, green_mask, blue_mask),
            bits_per_pixel // 8)


def shift_of(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift


def rgb_at(dump, x, y):
    width, height, stride, pixels, order, masks, size = dump
    if not (0 <= x < width and 0 <= y < height):
        raise SystemExit("pixel %d,%d is off the screen (%dx%d)" % (x, y, width, height))
    at = y * stride + x * size
    value = int.from_bytes(pixels[at:at + size], order)
    return tuple((value & m) >> shift_of(m) for m in masks)


def write_png(dump, out_path):
    width, height, stride, pixels, order, masks, size = dump
    rows = bytearray()
    shifts = [shift_of(m) for m in masks]
    # Each channel is one byte of the pixel: its offset from the mask and the byte order.
    offsets = [(shifts[i] // 8) if order == "little" else (size - 1 - shifts[i] // 8)
               for i in range(3)]
    for y in range(height):
        rows.append(0)
        line = pixels[y * stride:y * stride + width * size]
        rgb = bytearray(width * 3)
        for i in range(3):
            rgb[i::3] = line[offsets[i]::size][:width]
        rows += rgb

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
    with open(out_path, "wb") as f:
        f.write(png)


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def close_window(window):
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(os.environ.get("DISPLAY", "").encode())
    if not display:
        raise SystemExit("cannot open the display")
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def main(argv):
    if len(argv) >= 3 and argv[0] == "png":
        write_png(read_xwd(argv[1]), argv[2])
    elif len(argv) >= 4 and argv[0] == "pixel" and len(argv) % 2 == 0:
        dump = read_xwd(argv[1])
        for i in range(2, len(argv), 2):
            print("%d %d %d" % rgb_at(dump, int(argv[i]), int(argv[i + 1])))
    elif len(argv) == 2 and argv[0] == "close":
        close_window(int(argv[1], 0))
    else:
        print(__doc__, file=sys.stderr)
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
