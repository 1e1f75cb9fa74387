// The native tables of the built-in classes, one per class, defined beside
// their natives; javart_lang.cpp defines the classes with them.
#pragma once

#include "toolkit/javart/javart_natives.h"

// The primitive type a class stands for ("int" for java/lang/Integer, the
// nine wrapper classes and Void), null for any other class.
const char* ko_javart_primitive_name(KoJvmClassRec* c);

// Defines the core classes at VM creation (Object to KoJvm) and takes the
// field handles the VM needs; false at the first class that fails.
bool ko_jvm_define_core_classes(KoJvmRec* vm);

// The built-in class sets. The core set is defined at VM creation, each
// class after its superclass and interfaces; false at the first class that
// fails. The system set (application start), the reflection set and the
// stream set are made available: each of their classes is defined when the
// VM first asks for it (false when one is not embedded).
bool ko_jvm_define_core_classes(KoJvmRec* vm);
bool ko_jvm_define_system_classes(KoJvmRec* vm);
bool ko_jvm_define_stream_classes(KoJvmRec* vm);

// java/lang/Thread's fields that its natives use (the class's native data).
struct KoJavartThreadFields {
    KoJvmFieldRec* native_ptr;
    KoJvmFieldRec* flags;
    KoJvmFieldRec* stack_size;
};

// Returns 0: a native shared by several classes' tables.
KO_NATIVE(KoJvm_zero);


extern const KoJvmNative kObject[9];
extern const KoJvmNative kClass[27];
extern const KoJvmNative kClassLoader[3];
extern const KoJvmNative kString[18];
extern const KoJvmNative kInputStreamReader[3];
extern const KoJvmNative kOutputStreamWriter[3];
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
