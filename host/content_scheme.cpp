/*
 * Serves the page's files from a content table under the program's own URI scheme. For each
 * request onRequest decodes the path, looks up the entry, unpacks it in memory and hands WebKit a
 * stream with its media type; a path not found or a damaged entry ends in an error.
 */
#include "host/content_scheme.h"

#include <memory>
#include <string>

#include "host/app_config.h"

namespace qb::host {

namespace {

// WebKit takes its own copy of the error, so ours is freed here.
void fail(WebKitURISchemeRequest* request, const std::string& why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void onRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto& table = *static_cast<const ContentTable*>(data);
  const char* rawPath = webkit_uri_scheme_request_get_path(request);
  // "/a%20b.js" becomes "/a b.js". A malformed escape gives null, which is looked up as an empty
  // path.
  gchar* decoded = g_uri_unescape_string(rawPath ? rawPath : "/", nullptr);
  std::string path = decoded ? decoded : "";
  g_free(decoded);
  const ContentEntry* entry = lookupContent(table, path);
  if (!entry) return fail(request, "Nothing to serve for " + path);
  std::optional<std::vector<std::uint8_t>> bytes = unpack(*entry);
  if (!bytes) return fail(request, "The packed file " + std::string(entry->path) + " is damaged");

  // Moved to the heap because WebKit may read the stream after this function returns; the GBytes
  // deletes the vector with its last reference.
  auto* owned = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, std::string(mediaTypeFor(entry->path)).c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only our own references; the request keeps what it still needs.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

void registerContentScheme(WebKitWebContext* context, const ContentTable& table) {
  // Only the table's address is kept, so it must outlive the context.
  webkit_web_context_register_uri_scheme(context, kUriScheme, onRequest, const_cast<ContentTable*>(&table), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kUriScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kUriScheme);
}

}  // namespace qb::host
