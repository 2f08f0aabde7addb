/*
 * Shows desktop notifications through libnotify, which is looked up at run time. The first
 * notify_show has lib() load the library, find its functions and start it; the outcome, good or
 * bad, is kept for the rest of the run. Each call then makes a notification, sets its hints, shows
 * it and releases it.
 */
#include "platform/notify.hpp"

#include <dlfcn.h>

#include <mutex>

namespace zv::platform {

namespace {

// libnotify is loaded when first needed, so the program (and every test
// binary) runs on machines without it; only notifications are then missing.
struct GErrorAbi {
  // The fields must keep the order and types of GLib's GError, because the library fills the
  // structure and message is read straight from it.
  unsigned int domain;
  int code;
  char* message;
};
using NotifyInit = int (*)(const char*);
using NotificationNew = void* (*)(const char*, const char*, const char*);
using NotificationShow = int (*)(void*, GErrorAbi**);
using SetHint = void (*)(void*, const char*, void*);
using VariantBool = void* (*)(int);
using VariantString = void* (*)(const char*);
using ObjectUnref = void (*)(void*);
using ErrorFree = void (*)(GErrorAbi*);

// The function pointers may be called only when ok is true; otherwise why holds the reason, ready
// to follow the error prefix.
struct Lib {
  bool ok = false;
  std::string why;
  NotifyInit init = nullptr;
  NotificationNew make = nullptr;
  NotificationShow show = nullptr;
  SetHint hint = nullptr;
  VariantBool vbool = nullptr;
  VariantString vstring = nullptr;
  ObjectUnref unref = nullptr;
  ErrorFree error_free = nullptr;
};

Lib& lib() {
  static Lib l;
  static std::once_flag once;
  std::call_once(once, [] {
    // The handle is never closed, so the function pointers taken from it stay valid until the
    // program ends.
    void* h = ::dlopen("libnotify.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      l.why = "the notification library is not installed";
      return;
    }
    // dlsym also searches the libraries that libnotify depends on, which is how the g_ functions
    // of GLib and GObject are found through this one handle.
    auto sym = [h](const char* n) { return ::dlsym(h, n); };
    l.init = reinterpret_cast<NotifyInit>(sym("notify_init"));
    l.make = reinterpret_cast<NotificationNew>(sym("notify_notification_new"));
    l.show = reinterpret_cast<NotificationShow>(sym("notify_notification_show"));
    l.hint = reinterpret_cast<SetHint>(sym("notify_notification_set_hint"));
    l.vbool = reinterpret_cast<VariantBool>(sym("g_variant_new_boolean"));
    l.vstring = reinterpret_cast<VariantString>(sym("g_variant_new_string"));
    l.unref = reinterpret_cast<ObjectUnref>(sym("g_object_unref"));
    l.error_free = reinterpret_cast<ErrorFree>(sym("g_error_free"));
    if (!l.init || !l.make || !l.show || !l.hint || !l.vbool || !l.vstring || !l.unref ||
        !l.error_free) {
      l.why = "the notification library is incomplete";
      return;
    }
    if (!l.init("Zentavira")) {
      l.why = "the notification library could not start";
      return;
    }
    l.ok = true;
  });
  return l;
}

}  // namespace

Result<void> notify_show(std::string_view title, std::string_view body) {
  Lib& l = lib();
  if (!l.ok) return fail("Desktop notification error: " + l.why);
  // The C functions need text ending in a zero, which a string_view does not promise, hence the
  // copies.
  std::string t(title), b(body);
  void* n = l.make(t.c_str(), b.c_str(), nullptr);
  if (!n) return fail("Desktop notification error: the notification could not be made");
  // The desktop entry ties the notification to the registered application
  // (its name and icon); alerts make no sound of their own.
  l.hint(n, "desktop-entry", l.vstring("com.zentavira.app"));
  // The new variants are floating references that the hint call takes over, so they are not
  // released here.
  l.hint(n, "suppress-sound", l.vbool(1));
  GErrorAbi* err = nullptr;
  int shown = l.show(n, &err);
  l.unref(n);
  if (!shown) {
    // The message is copied into why first, because error_free releases the text along with the
    // error.
    std::string why = err && err->message ? err->message : "the notification service did not answer";
    if (err) l.error_free(err);
    return fail("Desktop notification error: " + why);
  }
  return {};
}

}  // namespace zv::platform
