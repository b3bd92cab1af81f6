#pragma once
// The system's file, message and print dialogs. None of them blocks the event
// loop: each answers through its callback when the user closes it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qb::host {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
  bool save = false;
  std::string suggestedName;        // save only
  std::vector<FileFilter> filters;  // the first is chosen at first
};

// A glob matching "*.ext" in any letter case ("*.[mM][pP]3").
std::string caselessPattern(const std::string& extension);

void showFileDialog(GtkWindow* parent, const FileDialogRequest& request,
                    std::function<void(std::optional<std::string>)> done);

void showDiscardDialog(GtkWindow* parent, const std::string& message, std::function<void(bool)> done);

// Opens the print dialog for the web view's page; printing starts when the user confirms.
void showPrintDialog(GtkWindow* parent, WebKitWebView* view);

}  // namespace qb::host
