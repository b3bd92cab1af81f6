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
  std::string title;
  std::string suggestedName;        // save only
  std::vector<FileFilter> filters;  // the first is chosen at first
  std::string folder;               // where it starts; "" for the home folder
};

// The folder a dialog starts in: `folder` when it is one, else the home folder.
std::string startFolder(const std::string& folder);

// A glob matching "*.ext" in any letter case ("*.[mM][pP]3").
std::string caselessPattern(const std::string& extension);

void showFileDialog(GtkWindow* parent, const FileDialogRequest& request,
                    std::function<void(std::optional<std::string>)> done);

// Two answers: `keep` (the default, and Esc) and `discard`, which answers true.
void showDiscardDialog(GtkWindow* parent, const std::string& message, const std::string& keep,
                       const std::string& discard, std::function<void(bool)> done);

enum class CloseAnswer { save, discard, cancel };
// Closing with unsaved changes: Save (the default), Close without saving, or Cancel (Esc).
void showCloseDialog(GtkWindow* parent, const std::string& message, std::function<void(CloseAnswer)> done);

// Opens the print dialog for the web view's page; printing starts when the user confirms.
// Printing to a file offers `name`.pdf in `folder` ("" for the home folder).
void showPrintDialog(GtkWindow* parent, WebKitWebView* view, const std::string& name, const std::string& folder,
                     std::function<void()> closed);

}  // namespace qb::host
