// The shell's own scheme: answers the web view from the embedded assets.
#include <libsoup/soup.h>
#include <unistd.h>

#include <memory>

#include "config/serve.hpp"
#include "src/app.hpp"
#include "src/embedded.hpp"

namespace kavix {

const AssetDescriptor& embedded_assets() {
  static const PageHashes pages[] = {{"/index.html", {}}};
  static const AssetDescriptor d({embedded::asset_table, embedded::asset_count},
                                 {embedded::script_hashes, embedded::script_hash_count}, pages);
  return d;
}

namespace {

void finish(WebKitURISchemeRequest* request, AssetResponse&& r) {
  auto* body = new std::vector<std::uint8_t>(std::move(r.body));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      body->data(), static_cast<gssize>(body->size()), [](gpointer) {});
  // The stream does not own the vector; tie its lifetime to the stream.
  g_object_set_data_full(G_OBJECT(stream), "kavix-body", body,
                         [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
  for (auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Decoding runs on GLib's worker threads, so the assets a document asks for at once are decoded at
// once and the main thread stays free; the answer is handed to the view back on the main thread.
void serve_on_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  const App& app = *running_app();
  auto* r = new AssetResponse(serve_asset(*app.config.assets, app.config.csp, static_cast<const char*>(data), kOrigin));
  g_task_return_pointer(task, r, [](gpointer p) { delete static_cast<AssetResponse*>(p); });
}

void on_served(GObject* source, GAsyncResult* result, gpointer) {
  std::unique_ptr<AssetResponse> r(static_cast<AssetResponse*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  finish(WEBKIT_URI_SCHEME_REQUEST(source), std::move(*r));
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  GTask* task = g_task_new(request, nullptr, on_served, nullptr);
  g_task_set_task_data(task, g_strdup(webkit_uri_scheme_request_get_uri(request)), g_free);
  g_task_run_in_thread(task, serve_on_worker);
  g_object_unref(task);
}

}  // namespace

void create_web_context(App& app) {
  const auto data = app.data_dir / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (data / "data").c_str(), "base-cache-directory", (data / "cache").c_str(), nullptr);
  app.context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
  g_object_unref(manager);
  // The web processes run in their sandbox; it cannot be set up for root, so only then it stays off.
  webkit_web_context_set_sandbox_enabled(app.context, geteuid() != 0);
  // One application document from the embedded assets: no back-forward page cache is needed.
  webkit_web_context_set_cache_model(app.context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  webkit_web_context_register_uri_scheme(app.context, kScheme, on_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace kavix
