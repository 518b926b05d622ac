/*
 * Reads clipboard text and counts clipboard owner changes over one X display connection, using a
 * small window that is not mapped. Owner changes arrive as XFixes events and raise a counter
 * whenever events are taken from the queue, including while a read waits for its answer. A read
 * asks the owner to convert the selection into a property on that window, waits for the notice,
 * then fetches the property in one piece or in chunks. One mutex guards the connection and the
 * counter; the private helpers expect the caller to hold it.
 */
#include "src/platform/linux/clipboard_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <cerrno>
#include <functional>
#include <mutex>

#include "src/platform/linux/x11_util.h"
#include "src/platform/utf8.h"

namespace vo::platform {

namespace {

using Clock = std::chrono::steady_clock;

class X11Clipboard : public Clipboard {
 public:
  X11Clipboard(Display* dpy, int fixes_event_base, X11ClipboardOptions opts)
      : dpy_(dpy), fixes_base_(fixes_event_base), opts_(opts) {
    Window root = DefaultRootWindow(dpy_);
    win_ = XCreateSimpleWindow(dpy_, root, 0, 0, 1, 1, 0, 0, 0);
    // Property events announce the chunks of a large transfer; without this mask the chunk loop in
    // read_text would time out.
    XSelectInput(dpy_, win_, PropertyChangeMask);
    clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
    incr_ = XInternAtom(dpy_, "INCR", False);
    prop_ = XInternAtom(dpy_, "VO_CLIPBOARD_TEXT", False);
    XFixesSelectSelectionInput(dpy_, win_, clipboard_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    // Waits until the server has processed the requests above, so an owner change after
    // construction is already being reported.
    XSync(dpy_, False);
  }
  ~X11Clipboard() override {
    XDestroyWindow(dpy_, win_);
    x11::close_display(dpy_);
  }

  uint32_t sequence_number() override {
    std::lock_guard lock(mu_);
    // seq_ moves only when queued events are handled, so they must be taken in before it is read.
    drain();
    return seq_;
  }

  // Sleeps on the display connection until XFixes reports an owner change, so an idle
  // watcher costs no round trips. A broken connection ends the wait (the caller's pause
  // then paces it).
  void wait_for_change(uint32_t seen) override {
    for (;;) {
      int fd = -1;
      {
        // The lock covers the drain and the comparison but not the poll, which has no time limit
        // and would otherwise keep read_text and sequence_number blocked.
        std::lock_guard lock(mu_);
        drain();
        if (seq_ != seen) return;
        fd = ConnectionNumber(dpy_);
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    }
  }

  ClipboardRead read_text() override {
    std::lock_guard lock(mu_);
    drain();
    if (XGetSelectionOwner(dpy_, clipboard_) == None) return ClipboardRead::no_text();
    // Clears what an earlier, abandoned transfer may have left, so that old data is not taken for
    // the new answer.
    XDeleteProperty(dpy_, win_, prop_);
    XConvertSelection(dpy_, clipboard_, utf8_, prop_, win_, CurrentTime);
    XFlush(dpy_);

    XEvent answer;
    const bool answered = wait_for(
        [&](const XEvent& ev) {
          return ev.type == SelectionNotify && ev.xselection.requestor == win_ &&
                 ev.xselection.selection == clipboard_;
        },
        answer);
    if (!answered) return ClipboardRead::could_not_open();
    // A notice without a property is the owner's refusal to convert to UTF8_STRING.
    if (answer.xselection.property == None) return ClipboardRead::no_text();

    Atom type = None;
    std::string bytes;
    if (!read_property(type, bytes)) return ClipboardRead::no_text();
    if (type == incr_) {
      // Large transfer: the owner sends chunks, each after we delete the previous one.
      bytes.clear();
      for (;;) {
        XEvent ev;
        const bool got = wait_for(
            [&](const XEvent& e) {
              return e.type == PropertyNotify && e.xproperty.window == win_ && e.xproperty.atom == prop_ &&
                     e.xproperty.state == PropertyNewValue;
            },
            ev);
        // Each chunk gets a fresh timeout, so a long transfer may take longer than opts_.timeout
        // in total as long as the owner keeps sending.
        if (!got) return ClipboardRead::could_not_open();
        std::string chunk;
        Atom chunk_type = None;
        if (!read_property(chunk_type, chunk)) return ClipboardRead::no_text();
        // A zero-length chunk is the protocol's end mark.
        if (chunk.empty()) break;
        // Chunks past the limit are still fetched and dropped, because the owner sends the next
        // one only after the last is deleted.
        if (bytes.size() < opts_.max_bytes) bytes.append(chunk, 0, opts_.max_bytes - bytes.size());
      }
    } else if (type != utf8_ && type != XA_STRING) {
      return ClipboardRead::no_text();
    }
    if (bytes.size() > opts_.max_bytes) bytes.resize(opts_.max_bytes);
    // The cut may fall inside a multi-byte character, so the sanitising has to come after it.
    return ClipboardRead::of_text(sanitize_utf8(bytes));
  }

 private:
  void handle(const XEvent& ev) {
    // Extension events are numbered from a base the server assigns at run time, hence the offset.
    if (ev.type == fixes_base_ + XFixesSelectionNotify) ++seq_;
  }

  void drain() {
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      handle(ev);
    }
  }

  bool wait_for(const std::function<bool(const XEvent&)>& wanted, XEvent& out) {
    // One deadline for the whole call: unrelated events are handled and passed over without
    // extending it.
    const auto deadline = Clock::now() + opts_.timeout;
    for (;;) {
      while (XPending(dpy_)) {
        XNextEvent(dpy_, &out);
        handle(out);
        if (wanted(out)) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    }
  }

  // Reads and deletes our property whole (up to the byte limit).
  bool read_property(Atom& type, std::string& bytes) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units. The default limit of 4194304 bytes gives 1048577
    // units, or 4194308 bytes, so rounding down never asks for less than the limit; read_text
    // trims the excess.
    const long words = static_cast<long>(opts_.max_bytes / 4 + 1);
    if (XGetWindowProperty(dpy_, win_, prop_, 0, words, True, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success) {
      if (data) XFree(data);
      return false;
    }
    if (after) XDeleteProperty(dpy_, win_, prop_);  // cut at the limit; let the owner go on
    // Text comes as 8-bit items. An INCR announcement has 32-bit items, so bytes stays empty and
    // the caller goes by the type.
    if (data && format == 8) bytes.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return true;
  }

  std::mutex mu_;
  Display* dpy_;
  int fixes_base_;
  X11ClipboardOptions opts_;
  Window win_ = None;
  Atom clipboard_ = None, utf8_ = None, incr_ = None, prop_ = None;
  uint32_t seq_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<Clipboard>, std::string> open_x11_clipboard(X11ClipboardOptions options) {
  auto dpy = x11::open_display();
  if (!dpy) return std::unexpected(dpy.error());
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(*dpy, &event_base, &error_base)) {
    // No clipboard object exists yet to close the connection in its destructor.
    x11::close_display(*dpy);
    return std::unexpected("the X11 display has no XFixes extension");
  }
  return std::unique_ptr<Clipboard>(new X11Clipboard(*dpy, event_base, options));
}

}  // namespace vo::platform
