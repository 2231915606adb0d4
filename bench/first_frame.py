#!/usr/bin/env python3
"""Milliseconds from starting a program to the first picture in its window
that is not all black, seen from outside the program through Xlib.

Usage: first_frame.py WINDOW_NAME COMMAND...
Prints "FIRST MAPPED": milliseconds to the first picture and to the window's
mapping, one decimal each; exits 1 when no picture comes within 10 s.

Before the program starts, the root window's substructure events are asked
for: the window tree is searched for the name only when a window appears or
is mapped, not every millisecond. Once the window is viewable, the whole
window is read every millisecond into shared memory (MIT-SHM's
XShmGetImage: no copy through the socket, under a millisecond at 1280 x 960
where XGetImage takes 8) and compared with zeros by memcmp."""
import ctypes
import ctypes.util
import os
import select
import subprocess
import sys
import time

x = ctypes.CDLL(ctypes.util.find_library("X11"))
libc = ctypes.CDLL(ctypes.util.find_library("c"))
Display, XID = ctypes.c_void_p, ctypes.c_ulong
x.XOpenDisplay.restype = Display
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = XID
x.XDefaultRootWindow.argtypes = [Display]
x.XConnectionNumber.argtypes = [Display]
x.XSelectInput.argtypes = [Display, XID, ctypes.c_long]
x.XFlush.argtypes = [Display]
x.XPending.argtypes = [Display]
x.XNextEvent.argtypes = [Display, ctypes.c_void_p]
x.XQueryTree.argtypes = [Display, XID, ctypes.POINTER(XID), ctypes.POINTER(XID),
                         ctypes.POINTER(ctypes.POINTER(XID)), ctypes.POINTER(ctypes.c_uint)]
x.XFetchName.argtypes = [Display, XID, ctypes.POINTER(ctypes.c_void_p)]
x.XFree.argtypes = [ctypes.c_void_p]
xext = ctypes.CDLL(ctypes.util.find_library("Xext"))
libc.memcmp.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
IPC_PRIVATE, IPC_CREAT, IPC_RMID = 0, 0o1000, 0
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
IS_VIEWABLE = 2
Z_PIXMAP = 2


class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", XID), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", XID), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]


class SegmentInfo(ctypes.Structure):
    _fields_ = [("shmseg", XID), ("shmid", ctypes.c_int), ("shmaddr", ctypes.c_void_p),
                ("readOnly", ctypes.c_int)]


x.XGetWindowAttributes.argtypes = [Display, XID, ctypes.POINTER(Attributes)]
x.XSync.argtypes = [Display, ctypes.c_int]
xext.XShmQueryExtension.argtypes = [Display]
xext.XShmCreateImage.restype = ctypes.POINTER(Image)
xext.XShmCreateImage.argtypes = [Display, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_void_p,
                                 ctypes.POINTER(SegmentInfo), ctypes.c_uint, ctypes.c_uint]
xext.XShmAttach.argtypes = [Display, ctypes.POINTER(SegmentInfo)]
xext.XShmGetImage.argtypes = [Display, XID, ctypes.POINTER(Image), ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
# A window may go between the query and the request: its errors are ignored.
IGNORE_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x.XSetErrorHandler(ctypes.cast(IGNORE_ERRORS, ctypes.c_void_p))


def children(display, window):
    root, parent = XID(), XID()
    found, count = ctypes.POINTER(XID)(), ctypes.c_uint()
    if not x.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent),
                        ctypes.byref(found), ctypes.byref(count)):
        return []
    listed = [found[i] for i in range(count.value)]
    if found:
        x.XFree(found)
    return listed


def named(display, window, name):
    """The first window below `window` whose WM_NAME is `name` (a window
    manager's frame may hold it), or None."""
    for child in children(display, window):
        title = ctypes.c_void_p()
        if x.XFetchName(display, child, ctypes.byref(title)) and title.value:
            match = ctypes.string_at(title.value) == name
            x.XFree(title)
            if match:
                return child
        found = named(display, child, name)
        if found:
            return found
    return None


def viewable(display, window):
    attributes = Attributes()
    if not x.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
        return None
    return attributes if attributes.map_state == IS_VIEWABLE else None


class SharedImage:
    """One window-sized image in a shared memory segment the X server writes."""

    def __init__(self, display, attributes):
        self.size = (attributes.width, attributes.height)
        self.info = SegmentInfo()
        self.image = xext.XShmCreateImage(display, attributes.visual, attributes.depth, Z_PIXMAP, None,
                                          ctypes.byref(self.info), attributes.width, attributes.height)
        self.length = self.image.contents.bytes_per_line * self.image.contents.height
        self.info.shmid = libc.shmget(IPC_PRIVATE, self.length, IPC_CREAT | 0o600)
        self.info.shmaddr = libc.shmat(self.info.shmid, None, 0)
        self.image.contents.data = self.info.shmaddr
        self.info.readOnly = 0
        xext.XShmAttach(display, ctypes.byref(self.info))
        x.XSync(display, 0)
        libc.shmctl(self.info.shmid, IPC_RMID, None)  # gone once both sides detach
        self.zeros = ctypes.create_string_buffer(self.length)

    def shows_a_picture(self, display, window):
        if not xext.XShmGetImage(display, window, self.image, 0, 0, 0xFFFFFFFF):
            return False
        return libc.memcmp(self.info.shmaddr, self.zeros, self.length) != 0


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    name = sys.argv[1].encode()
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("first_frame: cannot open the display")
    if not xext.XShmQueryExtension(display):
        sys.exit("first_frame: the X server has no MIT-SHM")
    root = x.XDefaultRootWindow(display)
    x.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK)
    x.XFlush(display)
    connection = x.XConnectionNumber(display)
    event = ctypes.create_string_buffer(256)  # an XEvent is 24 longs

    begin = time.monotonic()
    program = subprocess.Popen(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = mapped_at = image = None
    try:
        while time.monotonic() - begin < 10 and program.poll() is None:
            if window is None:
                select.select([connection], [], [], 0.001)
                changed = False
                while x.XPending(display):
                    x.XNextEvent(display, event)
                    changed = True
                if changed:
                    window = named(display, root, name)
                if window is None:
                    continue
            attributes = viewable(display, window)
            if attributes and mapped_at is None:
                mapped_at = time.monotonic()
            if attributes and (image is None or image.size != (attributes.width, attributes.height)):
                image = SharedImage(display, attributes)
            if attributes and image.shows_a_picture(display, window):
                shown = time.monotonic()
                print(f"{(shown - begin) * 1000:.1f} {(mapped_at - begin) * 1000:.1f}")
                return 0
            time.sleep(0.001)
        return 1
    finally:
        program.terminate()
        program.wait()


if __name__ == "__main__":
    sys.exit(main())
