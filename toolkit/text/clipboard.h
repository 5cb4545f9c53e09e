// UTF-8 text on the system clipboard (CF_TEXT). Text that is all Latin-1
// goes as one byte per character, other text as its UTF-8 bytes; line
// feeds travel as CR LF. Reading turns CR LF and lone CR into line feeds
// and bytes that do not form UTF-8 into their Latin-1 characters.
#pragma once

struct App;

// 1 when the text is on the clipboard, 0 when the clipboard cannot be
// opened or the text cannot be stored (the clipboard is then unchanged).
int clipboard_put_text(App *app, const char *text);
// The clipboard's text as a new UTF-8 string (free it with app_free), or
// NULL when it holds no text or cannot be opened.
char *clipboard_get_text(App *app);
