// Stop signals during a run and the libraries' interrupt callbacks
// (interrupt.cpp). interrupt_install is declared in cmdline.h: the
// converter calls it too.
#pragma once

extern "C" {
#include <libavformat/avio.h>
}

// The stop signal that came, or 0.
int interrupt_requested();
// Whether the signal is ignored now: one the program was started with
// ignored (nohup, a background job) is left so.
bool interrupt_signal_ignored(int sig);
// The libraries' interrupt callbacks. An input's gives up waiting once a
// stop was requested; an output's too, except while a plain run finishes
// its files after the stop (from interrupt_outputs_finish on).
AVIOInterruptCB interrupt_input_callback();
AVIOInterruptCB interrupt_output_callback();
void interrupt_outputs_finish();
// Notes (or forgets) the temporary file of output slot `slot`, for removal
// when the process must end at once.
void interrupt_note_temporary(int slot, const char *path);
void interrupt_forget_temporary(int slot);
