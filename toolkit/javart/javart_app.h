// The application's built-in classes: definition at start-up and the binding
// of their natives.
#pragma once

#include "toolkit/jvm/kojvm.h"

// Registration function name, class name, number of natives; in the application's order, then
// the UI classes.
#define KO_JVM_APP_CLASSES(X)                                                                                    \
    X(com_kestrovatech_CommonDialogs, "com/kestrovatech/CommonDialogs", 6)                                         \
    X(com_kestrovatech_BusyDlg, "com/kestrovatech/BusyDlg", 2)                                                     \
    X(com_kestrovatech_Http, "com/kestrovatech/Http", 2)                                                           \
    X(com_kestrovatech_PropertyBag, "com/kestrovatech/PropertyBag", 17)                                             \
    X(com_kestrovatech_ServCom, "com/kestrovatech/ServCom", 4)                                                     \
    X(com_kestrovatech_Locale, "com/kestrovatech/Locale", 1)                                                       \
    X(com_kestrovatech_Location, "com/kestrovatech/Location", 0)                                                   \
    X(com_kestrovatech_GPSLocation, "com/kestrovatech/GPSLocation", 1)                                             \
    X(com_kestrovatech_Navigator, "com/kestrovatech/Navigator", 11)                                                 \
    X(com_kestrovatech_map_MapObject, "com/kestrovatech/map/MapObject", 7)                                         \
    X(com_kestrovatech_map_ImageLayer, "com/kestrovatech/map/ImageLayer", 8)                                       \
    X(com_kestrovatech_map_Polyline, "com/kestrovatech/map/Polyline", 3)                                           \
    X(com_kestrovatech_map_Point, "com/kestrovatech/map/Point", 1)                                                 \
    X(com_kestrovatech_map_Layer, "com/kestrovatech/map/Layer", 6)                                                 \
    X(javax_microedition_io_Connector, "javax/microedition/io/Connector", 1)
#define KO_JVM_UI_CLASSES(X)                                                                                     \
    X(com_kestrovatech_ui_Dialog, "com/kestrovatech/ui/Dialog", 6)                                                 \
    X(com_kestrovatech_ui_Control, "com/kestrovatech/ui/Control", 1)                                               \
    X(com_kestrovatech_ui_EditControl, "com/kestrovatech/ui/EditControl", 3)                                       \
    X(com_kestrovatech_ui_ListControl, "com/kestrovatech/ui/ListControl", 5)                                       \
    X(com_kestrovatech_ui_ListModel, "com/kestrovatech/ui/ListModel", 4)                                           \
    X(com_kestrovatech_ui_ListModelString, "com/kestrovatech/ui/ListModelString", 0)                               \
    X(com_kestrovatech_ui_ListRenderer, "com/kestrovatech/ui/ListRenderer", 1)                                     \
    X(com_kestrovatech_ui_ListRendererString, "com/kestrovatech/ui/ListRendererString", 1)                         \
    X(com_kestrovatech_ui_ListRendererImage, "com/kestrovatech/ui/ListRendererImage", 1)                           \
    X(com_kestrovatech_ui_Command, "com/kestrovatech/ui/Command", 2)

// The registration functions, one per class (ko_jvm_built_in_ and the
// class's internal name): each defines its class from the embedded bytes,
// kept in place, with the class's native table, then runs the class's
// registration work when the application has bound one. True when the class
// is registered (also when it was already); false when its superclass or an
// interface is not defined yet, or the definition fails.
#define KO_JVM_DECLARE_BUILT_IN(fn, name, natives) bool ko_jvm_built_in_##fn(KoJvmRec* vm);
KO_JVM_APP_CLASSES(KO_JVM_DECLARE_BUILT_IN)
KO_JVM_UI_CLASSES(KO_JVM_DECLARE_BUILT_IN)
#undef KO_JVM_DECLARE_BUILT_IN

// Registers the application classes, then (the second) the UI classes, in
// the order of their lists; false at the first that fails.
bool ko_jvm_define_application_classes(KoJvmRec* vm);
bool ko_jvm_define_ui_classes(KoJvmRec* vm);

// Puts fn at position index (class-file order of the class's natives) of
// the class's native table, for the classes registered afterwards. False
// for an unknown class or a position the class does not have.
bool ko_jvm_bind_application_native(const char* class_name, int index, KoJvmNative fn);

// A class's registration work beyond its definition: it looks up the fields
// and methods the class's natives use, keeps them in a record of the class
// and attaches that with ko_jvm_set_class_data (with its release function);
// the natives receive it as their last argument. A field that cannot be
// found ends the program naming it.
typedef void (*KoJvmClassRegistration)(KoJvmRec* vm, KoJvmClassRec* clazz);
// Binds the registration work of a class, for the classes registered
// afterwards (null: none). False for an unknown class.
bool ko_jvm_bind_application_registration(const char* class_name, KoJvmClassRegistration fn);
