// The App's text dictionary: the user-visible texts of the dialogs and the
// file selector, kept under fixed keys so that an application can replace a
// text by setting another value for its key.
#pragma once

#include "toolkit/app.h"

// Makes app->texts and fills it with the 20 default texts; 0 when memory
// runs out.
int app_init_texts(App *app);
// Sets the text shown for key (its bytes up to the NUL). Neither string is
// copied: both must outlive the App. Returns the dictionary entry.
Pair *app_set_text(App *app, const char *key, const char *text);
// The text shown for key, or NULL when the key is absent.
const char *app_text(App *app, const char *key);
