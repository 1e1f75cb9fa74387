// The native tables of the built-in I/O classes: java/io/File, the file
// streams and the toolkit's handle streams, defined in javart_io.cpp. A
// handle read or write that would block waits on the toolkit's loop.
#pragma once

#include "toolkit/javart/javart_natives.h"

extern const KoJvmNative kFile[13];
extern const KoJvmNative kFileInputStream[6];
extern const KoJvmNative kFileOutputStream[4];
extern const KoJvmNative kHandle[2];
extern const KoJvmNative kHandleInputStream[3];
extern const KoJvmNative kHandleOutputStream[4];
extern const KoJvmNative kSystemStreams[3];
