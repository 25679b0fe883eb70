// The crash dialog: a fresh copy of the program, started by a crashed one with
// ERR_DIALOG_SWITCH (EdError.h), shows the report drawn with the dialog toolkit, takes
// the user's notes and may send a copy (EdMail.h).
#pragma once

// Runs the crash dialog (argv as main got it, argv[1] the switch); the exit code.
int ErrDialogMain(int argc, char** argv);
