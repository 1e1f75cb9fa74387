// The native tables of the built-in classes, one per class, defined beside
// their natives; javart_lang.cpp defines the classes with them.
#pragma once

#include "toolkit/javart/javart_natives.h"

// The name of c with dots for slashes ("java.lang.String"), as a Java string.
KoJvmObjectRec* ko_javart_dotted_name(KoJvmRec* vm, KoJvmClassRec* c);

// Returns 0: a native shared by several classes' tables.
KO_NATIVE(KoJvm_zero);


extern const KoJvmNative kObject[9];
extern const KoJvmNative kClass[27];
extern const KoJvmNative kClassLoader[3];
extern const KoJvmNative kString[18];
extern const KoJvmNative kRuntime[8];
extern const KoJvmNative kSystem[7];
extern const KoJvmNative kThread[10];
extern const KoJvmNative kStackTraceElement[4];
extern const KoJvmNative kKoJvm[16];
extern const KoJvmNative kByte[3];
extern const KoJvmNative kShort[3];
extern const KoJvmNative kCharacter[27];
extern const KoJvmNative kDouble[6];
extern const KoJvmNative kFloat[6];
extern const KoJvmNative kInteger[5];
extern const KoJvmNative kLong[4];
extern const KoJvmNative kMath[16];
extern const KoJvmNative kFile[13];
extern const KoJvmNative kFileInputStream[6];
extern const KoJvmNative kFileOutputStream[4];
extern const KoJvmNative kStreamEncoding[3];
extern const KoJvmNative kHandle[2];
extern const KoJvmNative kHandleInputStream[3];
extern const KoJvmNative kHandleOutputStream[4];
extern const KoJvmNative kSystemStreams[3];
