// The options dialog on the stand-in: a few questions on the terminal.
//
//   TITLE
//   解凍先ﾌｫﾙﾀﾞ [C:\Program Files\App]: _        Enter keeps the value
//   スタートメニューに登録する [Y/n]: _              Enter keeps the box's state
//   「送る」に登録する: no (fixed)                    a disabled box is shown only
//
// "q" on any question, Ctrl-C, SIGTERM, SIGHUP or the end of the input
// cancel. The answers go through the same accept_options as the Windows
// dialog's OK. Without a terminal to ask on, the run proceeds as if OK were
// pressed on the configuration block's values.
#include <stdio.h>
#include <string.h>

#include "app/options.h"
#include "platform/posix/terminal.h"
#include "platform/posix/ui.h"

namespace {

// "解凍先ﾌｫﾙﾀﾞ" (destination folder), with half-width katakana as on the
// Windows dialog, and the three boxes' labels, Shift-JIS.
const char DESTINATION_LABEL[] = "\x89\xf0\x93\x80\x90\xe6\xcc\xab\xd9\xc0\xde";
const char* const BOX_LABELS[OPTION_BOXES] = {
    // スタートメニューに登録する (register in the Start menu)
    "\x83\x58\x83\x5e\x81\x5b\x83\x67\x83\x81\x83\x6a\x83\x85\x81\x5b\x82\xc9\x93\x6f\x98\x5e"
    "\x82\xb7\x82\xe9",
    // デスクトップにショートカットを作成する (make a shortcut on the desktop)
    "\x83\x66\x83\x58\x83\x4e\x83\x67\x83\x62\x83\x76\x82\xc9\x83\x56\x83\x87\x81\x5b\x83\x67"
    "\x83\x4a\x83\x62\x83\x67\x82\xf0\x8d\xec\x90\xac\x82\xb7\x82\xe9",
    // 「送る」に登録する (register in Send To)
    "\x81\x75\x91\x97\x82\xe9\x81\x76\x82\xc9\x93\x6f\x98\x5e\x82\xb7\x82\xe9",
};

// Writes a Shift-JIS text, then a plain ASCII one.
void say(const char* text, const char* rest)
{
    terminal::lock();
    terminal::put_text(text);
    fputs(rest, stderr);
    terminal::unlock();
}

// Asks "LABEL [SHOWN AFTER" until an answer comes: true with the line in
// `answer`, false when the dialog is cancelled.
bool ask(const char* label, const char* shown, const char* after, char* answer)
{
    for (;;) {
        say(label, " [");
        say(shown, after);
        switch (terminal::read_line(answer, PATH_BUFFER, signal_pending)) {
        case terminal::LINE_CANCELLED:
            fputs("\n", stderr);
            return false;
        case terminal::LINE_TOO_LONG:
            say("", "(too long)\n");
            continue;
        case terminal::LINE_TYPED:
            return !(answer[0] == 'q' && answer[1] == '\0');
        }
    }
}

}  // namespace

namespace platform {

int run_options_dialog(SfxApp* app)
{
    bool checked[OPTION_BOXES];
    for (int box = 0; box < OPTION_BOXES; ++box)
        checked[box] = option_checked(*option_byte(app, box));
    char destination[PATH_BUFFER];
    snprintf(destination, sizeof destination, "%s", app->destination);
    if (terminal::can_ask()) {
        say(app->title, "\n");
        char answer[PATH_BUFFER];
        if (!ask(DESTINATION_LABEL, destination, "]: ", answer))
            return 1;
        if (answer[0] != '\0')
            strcpy(destination, answer);
        for (int box = 0; box < OPTION_BOXES; ++box) {
            if (!option_enabled(*option_byte(app, box))) {
                say(BOX_LABELS[box], checked[box] ? ": yes (fixed)\n" : ": no (fixed)\n");
                continue;
            }
            for (;;) {
                if (!ask(BOX_LABELS[box], "", checked[box] ? "Y/n]: " : "y/N]: ", answer))
                    return 1;
                char c = static_cast<char>(answer[0] | 0x20);
                if (answer[0] == '\0')
                    break;
                if (answer[1] == '\0' && (c == 'y' || c == 'n')) {
                    checked[box] = c == 'y';
                    break;
                }
            }
        }
    }
    return accept_options(app, destination, checked);
}

}  // namespace platform
