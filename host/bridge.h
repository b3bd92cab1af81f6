#pragma once
// The channel between the page and the host.
//
// Contract with the page (the page's fake host in its browser tests mirrors it):
//   window.__quillbarHost.invoke(name, args) -> Promise
//     - `args` is a record of named arguments (omit it for commands without any);
//       ArrayBuffers and typed arrays in it are sent as lists of byte values.
//     - resolves with the command's JSON answer (text, boolean or null);
//       `read_bytes` resolves with an ArrayBuffer of the file's bytes.
//     - rejects with one plain string: the error text (not an Error object).
//   Host events arrive as window CustomEvents, `detail` null:
//     window.addEventListener("close-requested", ...)
//
// Under the hood the injected script posts {name, args} to the script message
// handler "quillbar" and the host replies with the JSON text of an envelope:
// {"ok":true,"value":V} | {"ok":true,"bytes":BASE64} | {"ok":false,"error":TEXT}.
// Byte buffers do not survive the reply channel, hence the base64 text.
#include <string>

#include <webkit2/webkit2.h>

#include "host/command_set.h"

namespace qb::host {

// The script that defines window.__quillbarHost in every page load.
const char* injectedBridgeScript();

// The reply envelope's text for an answer.
std::string envelopeText(const Answer& answer);

// Registers the message handler and the injected script on `manager`.
// `state` must outlive the web view.
void installBridge(WebKitUserContentManager* manager, HostState& state);

// Fires a host event on the page's window. Answers false when the page
// cannot be reached (nothing loaded, or the page is gone).
bool sendHostEvent(WebKitWebView* view, const char* name);

}  // namespace qb::host
