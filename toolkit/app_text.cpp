// The App's text dictionary. These functions carry the app_ prefix because
// they work on the App record, but the dictionary is its own module: app.cpp
// holds the App's creation and main loop.
#include "toolkit/app_text.h"

#include <cstring>

namespace {

// Default texts, in the order they are entered.
const char *const DEFAULT_TEXTS[][2] = {
    {"Yes", "Yes"},
    {"No", "No"},
    {"Cancel", "Cancel"},
    {"OK", "OK"},
    {"Quit", "Quit"},
    {"Create", "Create"},
    {"Overwrite", "Overwrite"},
    {"Error", "Error"},
    {"File:", "File:"},
    {"Files:", "Files:"},
    {"Path:", "Path:"},
    {"Folder:", "Folder:"},
    {"Folders:", "Folders:"},
    {"Create File", "Create File"},
    {"Error: Create File", "Error: Create File"},
    {"Create file?", "That file does not exist. Create the file?"},
    {"Already a folder!", "That file name is already in use as a folder."},
    {"Overwrite File", "Overwrite File"},
    {"Error: Save File", "Error: Save File"},
    {"Overwrite file?", "That file already exists. Overwrite the file?"},
};

}  // namespace

int app_init_texts(App *app) {
  app->texts = hash_new();
  if (!app->texts) return 0;
  for (const auto &entry : DEFAULT_TEXTS)
    if (!app_set_text(app, entry[0], entry[1])) return 0;
  return 1;
}

Pair *app_set_text(App *app, const char *key, const char *text) {
  if (!app || !app->texts || !key) return nullptr;
  Pair *pair = hash_insert(app->texts, key, static_cast<int>(strlen(key)));
  if (pair) pair->value = const_cast<char *>(text);
  return pair;
}

const char *app_text(App *app, const char *key) {
  if (!app || !app->texts || !key) return nullptr;
  Pair *pair = hash_find(app->texts, key, static_cast<int>(strlen(key)));
  return pair ? static_cast<const char *>(pair->value) : nullptr;
}
