/*
 * Carries calls from the page to the host's commands and sends the answers and host events back.
 * installBridge puts a small script into the page, whose `invoke` posts a name and arguments as a
 * script message. onMessage turns that message into JSON and passes it to dispatch, and the answer
 * travels back as envelope text that the script unpacks into a value, an ArrayBuffer or a
 * rejection. Events go the other way through sendHostEvent and expect no answer.
 */
#include "host/bridge.h"

#include <glib.h>

namespace qb::host {

// `sendable` converts byte buffers only in the top-level fields of the record. A typed array that
// views part of a buffer sends just its own part: `subarray(2, 5)` becomes three numbers. The
// frozen, non-writable property keeps page code from replacing `invoke`.
const char* injectedBridgeScript() {
  return R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.quillbar;
  const toBuffer = (base64) => {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(base64).buffer;
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes.buffer;
  };
  const byteList = (v) =>
    v instanceof ArrayBuffer ? Array.from(new Uint8Array(v))
    : ArrayBuffer.isView(v) ? Array.from(new Uint8Array(v.buffer, v.byteOffset, v.byteLength))
    : v;
  const sendable = (args) => {
    if (args === undefined || args === null) return {};
    if (typeof args !== "object" || Array.isArray(args)) return args;
    const out = {};
    for (const key of Object.keys(args)) out[key] = byteList(args[key]);
    return out;
  };
  const invoke = (name, args) =>
    channel.postMessage({ name: String(name), args: sendable(args) }).then((text) => {
      const answer = JSON.parse(text);
      if (!answer.ok) throw String(answer.error);
      return "bytes" in answer ? toBuffer(answer.bytes) : answer.value;
    }, (error) => { throw String(error && error.message !== undefined ? error.message : error); });
  Object.defineProperty(window, "__quillbarHost", {
    value: Object.freeze({ invoke }), enumerable: false, configurable: false, writable: false,
  });
})();)JS";
}

// Fills just one of "error", "bytes" and "value" beside "ok", since the script picks its path by
// which key is there. The bytes 1, 2, 3 go out as "AQID".
std::string envelopeText(const Answer& a) {
  Json env;
  env["ok"] = a.ok;
  if (!a.ok) {
    env["error"] = a.error;
  } else if (a.bytes) {
    gchar* b64 = g_base64_encode(a.bytes->data(), a.bytes->size());
    env["bytes"] = std::string(b64);
    g_free(b64);
  } else {
    env["value"] = a.value;
  }
  // File names need not be UTF-8; a broken byte must not lose the whole answer.
  return env.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// The JSON text has zero bytes escaped, so c_str() carries all of it.
void returnText(JSCContext* ctx, WebKitScriptMessageReply* reply, const std::string& text) {
  JSCValue* v = jsc_value_new_string(ctx, text.c_str());
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

gboolean onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto& state = *static_cast<HostState*>(data);
  JSCContext* ctx = jsc_value_get_context(message);
  gchar* raw = jsc_value_to_json(message, 0);
  // Exceptions are off: bad or missing text gives a discarded value, which fails the object check
  // below.
  Json call = Json::parse(raw ? raw : "", nullptr, false);
  g_free(raw);
  if (!call.is_object() || !call.contains("name") || !call["name"].is_string()) {
    returnText(ctx, reply, envelopeText(answerError("A host call needs a command name")));
    return TRUE;
  }
  // Dialog commands answer after this handler has returned: keep the reply alive until then.
  g_object_ref(ctx);
  webkit_script_message_reply_ref(reply);
  Json args = call.contains("args") ? call["args"] : Json(nullptr);
  // The callback gives back both references taken above, so it has to run exactly once.
  dispatch(call["name"].get<std::string>(), args, state, [ctx, reply](Answer a) {
    returnText(ctx, reply, envelopeText(a));
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
  });
  return TRUE;
}

}  // namespace

void installBridge(WebKitUserContentManager* manager, HostState& state) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "quillbar", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::quillbar", G_CALLBACK(onMessage), &state);
  // Injected at document start, so the host object exists before the page's own scripts run;
  // frames inside the page do not get it.
  WebKitUserScript* script = webkit_user_script_new(injectedBridgeScript(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// True means the script was handed to the web view, not that a listener ran.
bool sendHostEvent(WebKitWebView* view, const char* name) {
  if (!view || !webkit_web_view_get_uri(view)) return false;
  std::string js = "window.dispatchEvent(new CustomEvent(" + Json(name).dump() + ", { detail: null }));";
  webkit_web_view_evaluate_javascript(view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return true;
}

}  // namespace qb::host
