/*
 * Shows the GTK dialogs and reports each answer through a callback. A show function returns while
 * its dialog is still open, so it moves the callback to the heap and hands it to the "response"
 * handler, which translates the response, calls back and frees what it was given. The print dialog
 * also keeps the last confirmed settings and page setup in file-level variables for the next one.
 * GTK is not thread-safe, so all of this belongs on its main thread.
 */
#include "host/native_dialogs.h"

#include <cctype>

#include <gtk/gtkunixprint.h>
#include <nlohmann/json.hpp>

namespace qb::host {

// Letters become a two-letter set and other characters mostly stay as they are: "c++" gives
// "*.[cC]++".
std::string caselessPattern(const std::string& extension) {
  std::string p = "*.";
  for (char c : extension) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      p += '[';
      p += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      p += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // In brackets a glob character stands for itself: "a*" gives "*.[aA][*]".
      p += '[';
      p += c;
      p += ']';
    } else {
      p += c;
    }
  }
  return p;
}

std::string startFolder(const std::string& folder) {
  if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) return folder;
  return g_get_home_dir();
}

namespace {

using PathDone = std::function<void(std::optional<std::string>)>;

// Any response but ACCEPT leaves path unset, so the callback gets nullopt for Cancel and for a
// closed window.
void onFileResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* done = static_cast<PathDone*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The name is a fresh allocation for us to free. It is null when the choice has no local path,
    // and that is answered like a cancel.
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = name;
      g_free(name);
    }
  }
  (*done)(path);
  delete done;
  // A native dialog is not a widget: dropping the reference from gtk_file_chooser_native_new is
  // what releases it.
  g_object_unref(dialog);
}

}  // namespace

void showFileDialog(GtkWindow* parent, const FileDialogRequest& request, PathDone done) {
  // This reference stays ours until onFileResponse gives it up. An underscore in a label marks the
  // shortcut letter.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title.c_str(), parent, request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      request.save ? "_Save" : "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  for (const FileFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, caselessPattern(ext).c_str());
    // The chooser takes over the new filter's floating reference, so there is nothing to unref.
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // An open dialog is left to start wherever GTK chooses.
  if (request.save) {
    gtk_file_chooser_set_current_folder(chooser, startFolder(request.folder).c_str());
    gtk_file_chooser_set_current_name(chooser, request.suggestedName.c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(onFileResponse), new PathDone(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

namespace {

// The dialog is destroyed before the callback runs, so the callback may open another dialog
// without this one still showing. done stays valid because the dialog does not own it.
void onDiscardResponse(GtkDialog* dialog, int response, gpointer data) {
  auto* done = static_cast<std::function<void(bool)>*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*done)(response == GTK_RESPONSE_ACCEPT);
  delete done;
}

}  // namespace

void showDiscardDialog(GtkWindow* parent, const std::string& message, const std::string& keep,
                       const std::string& discard, std::function<void(bool)> done) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", "Unsaved changes");
  gtk_window_set_title(GTK_WINDOW(dialog), "Unsaved changes");
  // The message goes in as an argument, not as the format, so a percent sign in it is shown as it
  // is.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  // KEEP answers CANCEL, and onDiscardResponse treats everything except ACCEPT as keeping the
  // work.
  gtk_dialog_add_button(GTK_DIALOG(dialog), keep.c_str(), GTK_RESPONSE_CANCEL);
  GtkWidget* discardButton = gtk_dialog_add_button(GTK_DIALOG(dialog), discard.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(discardButton), "destructive-action");
  // Enter must not throw work away: the safe answer is the default.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_signal_connect(dialog, "response", G_CALLBACK(onDiscardResponse), new std::function<void(bool)>(std::move(done)));
  gtk_widget_show(dialog);
}

namespace {

// Same order as onDiscardResponse: destroy the dialog, answer, then free the callback.
void onCloseResponse(GtkDialog* dialog, int response, gpointer data) {
  auto* done = static_cast<std::function<void(CloseAnswer)>*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Esc and the title bar's close button answer as Cancel does.
  (*done)(response == GTK_RESPONSE_ACCEPT   ? CloseAnswer::save
          : response == GTK_RESPONSE_REJECT ? CloseAnswer::discard
                                            : CloseAnswer::cancel);
  delete done;
}

}  // namespace

// ACCEPT means Save here, whereas in showDiscardDialog it is the destructive button. Keep each
// handler matched to its own dialog when changing the buttons.
void showCloseDialog(GtkWindow* parent, const std::string& message, std::function<void(CloseAnswer)> done) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Unsaved changes");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           "If you don't save, the changes will be lost.");
  // The order GNOME's own programs use: the destructive answer first, Save last and default.
  GtkWidget* discard = gtk_dialog_add_button(GTK_DIALOG(dialog), "Close _without saving", GTK_RESPONSE_REJECT);
  gtk_style_context_add_class(gtk_widget_get_style_context(discard), "destructive-action");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Save", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  g_signal_connect(dialog, "response", G_CALLBACK(onCloseResponse),
                   new std::function<void(CloseAnswer)>(std::move(done)));
  gtk_widget_show(dialog);
}

namespace {

// What onPrintResponse needs once showPrintDialog has returned. view carries a reference of its
// own, given up there.
struct PrintJob {
  WebKitWebView* view;
  std::string name;
  std::function<void()> closed;
};

// The last confirmed choices, offered again by the next print dialog.
GtkPrintSettings* lastPrintSettings = nullptr;
// Both stay null until a print is confirmed, and each then holds one reference.
GtkPageSetup* lastPageSetup = nullptr;

// OK starts the print; any other response only cleans up. closed runs either way, and after OK it
// runs once printing has been started, not when it has finished. The dialog is destroyed last
// because the settings, printer and page setup are read from it.
void onPrintResponse(GtkDialog* dialog, int response, gpointer data) {
  auto* request = static_cast<PrintJob*>(data);
  auto* printDialog = GTK_PRINT_UNIX_DIALOG(dialog);
  if (response == GTK_RESPONSE_OK) {
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(printDialog);  // a new reference
    // The operation below receives no printer object, so the chosen printer travels by name inside
    // the settings.
    if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(printDialog))
      gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
    // Borrowed from the dialog, unlike settings, so it must not be unreferenced here.
    GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(printDialog);
    // The printed file's title is the page's: the document's name, set ahead of the print
    // request (the page takes the two in order). The window's title is kept by GTK apart.
    if (!request->name.empty()) {
      // Dumping the name as JSON quotes and escapes it, so a quote cannot end the script's string
      // early: a"b is sent as "a\"b".
      const std::string js = "document.title = " + nlohmann::json(request->name).dump() + ";";
      // The length -1 means the script ends at its null byte. No callback is given, so the result
      // is ignored.
      webkit_web_view_evaluate_javascript(request->view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    WebKitPrintOperation* op = webkit_print_operation_new(request->view);
    webkit_print_operation_set_print_settings(op, settings);
    webkit_print_operation_set_page_setup(op, setup);
    // Printing goes on after the call below returns, so our reference to op is dropped only when
    // it reports that it has finished.
    g_signal_connect(op, "finished", G_CALLBACK(g_object_unref), nullptr);
    webkit_print_operation_print(op);
    // Takes a reference of its own before the dialog goes away, and releases the previous setup.
    g_set_object(&lastPageSetup, setup);
    if (lastPrintSettings) g_object_unref(lastPrintSettings);
    // Our reference moves into the variable, which is why settings is not unreferenced in this
    // function.
    lastPrintSettings = settings;
  }
  g_object_unref(request->view);
  if (request->closed) request->closed();
  delete request;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void showPrintDialog(GtkWindow* parent, WebKitWebView* view, const std::string& name, const std::string& folder,
                     std::function<void()> closed) {
  GtkWidget* dialog = gtk_print_unix_dialog_new("Print", parent);
  auto* printDialog = GTK_PRINT_UNIX_DIALOG(dialog);
  // Names the capabilities the program itself declares, so the dialog can offer these options even
  // where the printer lacks them.
  gtk_print_unix_dialog_set_manual_capabilities(
      printDialog,
      GtkPrintCapabilities(GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                           GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_COPIES |
                           GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_SCALE |
                           GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_GENERATE_PS));
  gtk_print_unix_dialog_set_embed_page_setup(printDialog, TRUE);
  // Works on a copy, so the file name set below, or a cancelled dialog, leaves the remembered
  // settings unchanged.
  GtkPrintSettings* settings =
      lastPrintSettings ? gtk_print_settings_copy(lastPrintSettings) : gtk_print_settings_new();
  // Replaces the output address remembered from the last print: folder "/music" and name "Waltz"
  // offer "/music/Waltz.pdf". With an empty name the copied settings are used as they are.
  if (!name.empty()) {
    // The file printer writes to this address; each document offers its own name.
    const std::string path = startFolder(folder) + "/" + name + ".pdf";
    // Null when the path cannot be turned into a URI; the address already in the settings then
    // stays.
    if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
      g_free(uri);
    }
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  }
  gtk_print_unix_dialog_set_settings(printDialog, settings);
  // The dialog keeps its own reference to the settings.
  g_object_unref(settings);
  if (lastPageSetup) gtk_print_unix_dialog_set_page_setup(printDialog, lastPageSetup);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The extra reference keeps the view alive while the dialog is open; onPrintResponse releases it
  // and deletes the job.
  auto* job = new PrintJob{WEBKIT_WEB_VIEW(g_object_ref(view)), name, std::move(closed)};
  g_signal_connect(dialog, "response", G_CALLBACK(onPrintResponse), job);
  gtk_widget_show(dialog);
}

}  // namespace qb::host
