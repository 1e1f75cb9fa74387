// The natives of CommonDialogs, BusyDlg and com/kestrovatech/ui. Every
// native object made for Java is remembered with its kind, so that a
// handle that is 0, already freed or made up by an add-on does nothing or
// raises an exception instead of reaching freed memory.
#include "common/java/xr_java_dialogs.h"

#include "common/java/xr_java_dialogs_natives.h"
#include "common/java/xr_java_natives.h"
#include "common/ui/controls/xr_command.h"
#include "common/ui/controls/xr_editctrl.h"
#include "common/ui/controls/xr_listctrlbase.h"
#include "common/ui/controls/xr_listmodel.h"
#include "common/ui/dialog/xr_busydlg_maemo.h"
#include "common/ui/dialog/xr_commondialogs.h"
#include "common/ui/dialog/xr_dialogbase.h"
#include "common/ui/dialog/xr_dialogimpl_maemo.h"
#include "common/ui/dialog/xr_dialogmanager.h"
#include "common/ui/dialog/xr_listdlg.h"
#include "common/ui/dialog/xr_maemocommon.h"
#include "toolkit/javart/javart_app.h"

#include <vector>

using namespace xr_java;

namespace {

// Carries out the native half of the add-on dialog classes: a native checks its Java arguments,
// converts the strings, finds its C++ object through a handle field and finishes by completing the
// waiting Java thread with a value or an exception. Objects made here go to Java as their address
// in a long and are remembered under a kind, and the freeing natives forget them, destroy them and
// zero the field. The register functions attach to each class a record of field and class lookups,
// which its natives get back as data. g_env has to be set by xr_java_bind_dialogs before natives
// run, and xr_java_release_dialogs frees what Java has left over.
XrJavaDialogsEnv g_env;

constexpr const char* kNull = "java/lang/NullPointerException";
constexpr const char* kIllegal = "java/lang/IllegalArgumentException";
// Raised where a call cannot go on without a live native object, such as reading an edit's text.
// Closing or freeing with a dead handle does nothing instead.
constexpr const char* kState = "java/lang/IllegalStateException";
constexpr const char* kOom = "java/lang/OutOfMemoryError";
// Thrown through ko_javart_throw_loaded, whereas the java/lang exceptions above go through
// ko_ret_throw. It lets a Java caller tell a cancelled query from an entered value.
constexpr const char* kCancelled = "com/kestrovatech/UserCancelledException";
// The tablet's screen, which an add-on's dialog window fills.
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 480;

// The dialog of a Java Dialog: holds the Java object until close, and
// passes its commands to Java's handleCommand on a thread of their own.
class XrDialogJava : public XrDialogBase {
public:
    // The VM gets the address of m_ref itself, so the node must stay in place until it is removed.
    // Copying or moving the dialog would leave the VM with the wrong node.
    XrDialogJava(KoJvmRec* vm, KoJvmObjectRec* object) : m_vm(vm)
    {
        m_ref.object = object;
        ko_jvm_add_global_ref(vm, &m_ref);
        m_held = true;
    }
    // Covers a dialog that is destroyed while it still holds its Java object. After an earlier
    // release this does nothing, since release_java checks m_held.
    ~XrDialogJava() override { release_java(); }

    // Drops the Java object: later commands do not reach Java.
    void release_java()
    {
        // Makes a second call harmless: close, freeNativeDialog and the destructor may all come
        // here for the same dialog, but the node may be removed from the VM just once.
        if (!m_held)
            return;
        ko_jvm_remove_global_ref(m_vm, &m_ref);
        m_ref.object = nullptr;
        m_held = false;
    }

    // Runs when the user picks a command. Without a held Java object, or when no thread can be
    // made for the call, the command is dropped without an error.
    void handle_command(int id) override
    {
        if (!m_held)
            return;
        KoJvmObjectRec* obj = m_ref.object;
        // The object is passed by address and obj is read again for the invoke, so the call uses
        // the address that obj holds after the thread has been made.
        KoJvmThread* thread = new_call_thread(m_vm, &obj);
        if (!thread)
            return;
        // The descriptor (I)V means one int and no result, so id must be the single Java argument.
        // end_call is the completion and receives the thread made above, which belongs to this one
        // call.
        ko_jvm_invoke_virtual_async(thread, 0, obj, "handleCommand", 0, "(I)V", 0, nullptr, end_call, thread, id);
        // The invoke above is asynchronous, so the VM is run here to let the new thread proceed.
        ko_jvm_run(m_vm);
    }

private:
    KoJvmRec* m_vm;
    KoJvmGlobalRef m_ref{};
    // True exactly while m_ref is registered with the VM. Both the release and the command path
    // decide by it, not by the object pointer.
    bool m_held = false;
};

// A pending listQueryDlg: the items and the waiting Java thread.
class XrListQueryDlgListener : public XrListDlgListener {
public:
    // Takes over the duty to complete the thread: the native returns without an answer, and the
    // Java caller stays blocked until item_chosen is called.
    XrListQueryDlgListener(KoJvmCompletion complete, KoJvmThread* thread) : m_complete(complete), m_thread(thread) {}
    // Answers the Java call and ends the listener, so it may be called only once. The two members
    // are copied first because they are gone after the delete, and the completion comes last, when
    // nothing of the listener is needed any more.
    void item_chosen(int index) override
    {
        KoJvmCompletion complete = m_complete;
        KoJvmThread* thread = m_thread;
        delete this;
        ko_ret_int(complete, thread, index);
    }
    // Kept in the listener and not on the native's stack, because the native returns while the
    // dialog is still open. The items end with the listener.
    XrArray<XrListDlgItem> items{8, 8};

private:
    KoJvmCompletion m_complete;
    KoJvmThread* m_thread;
};

// The list dialog used when the environment supplies no function of its own. The unnamed int is
// ignored and -1 is passed in its place, which is also what listQueryDlg hands in.
void toolkit_list_dialog(const XrString& title, XrArray<XrListDlgItem>& items, int, XrListDlgListener* listener)
{
    auto* dialog = new XrListDlgMaemo(title, items, -1, listener);
    dialog->open(1, false);
}

KoJvmObjectRec* self_of(KoJvmCat1ValueUnion* self) { return receiver(self); }

// ---- The classes' records --------------------------------------------------

// CommonDialogs' record: the add-on API's CommonDialogs$ListItem (from the
// class path) with its texts, taken at the first listQueryDlg whose items
// are ListItems.
struct CommonDialogsCtx {
    // Null means that the lookup has not succeeded yet, so the next listQueryDlg tries again. The
    // two fields below are only meaningful together with this class.
    KoJvmClassRec* c_ListItem = nullptr;
    KoJvmFieldRec* f_ListItem_str1 = nullptr;
    KoJvmFieldRec* f_ListItem_str2 = nullptr;
};
struct BusyDlgCtx {
    KoJvmFieldRec* f_BusyDlg_nativeHandle;
};
// Besides the dialog's own handle field this holds the class and handle field of everything a
// dialog accepts. The class is there to check an argument before its field is read, since a field
// record only fits objects of its own class.
struct DialogCtx {
    KoJvmFieldRec* f_Dialog_nativeHandle;
    KoJvmClassRec* c_Control;
    KoJvmFieldRec* f_Control_nativeHandle;
    KoJvmClassRec* c_Command;
    KoJvmFieldRec* f_Command_nativeHandle;
};
struct ControlCtx {
    KoJvmFieldRec* f_Control_nativeHandle;
};
struct EditControlCtx {
    KoJvmFieldRec* f_EditControl_nativeHandle;
};
// Has the same shape as the dialog's record: the list's own handle, then a class and handle field
// for each kind of object that its setters accept.
struct ListControlCtx {
    KoJvmFieldRec* f_ListControl_nativeHandle;
    KoJvmClassRec* c_ListRenderer;
    KoJvmFieldRec* f_ListRenderer_nativeHandle;
    KoJvmClassRec* c_ListModel;
    KoJvmFieldRec* f_ListModel_nativeHandle;
};
// columnTypes is the Java int array that tells how each cell of a row is to be converted. c_String
// is there to check the cells that must be strings.
struct ListModelCtx {
    KoJvmFieldRec* f_ListModel_nativeHandle;
    KoJvmFieldRec* f_ListModel_columnTypes;
    KoJvmClassRec* c_String;
};
struct ListRendererCtx {
    KoJvmFieldRec* f_ListRenderer_nativeHandle;
};
struct CommandCtx {
    KoJvmFieldRec* f_Command_nativeHandle;
};

// Attaches a record without looking anything up. The list item class comes from the class path and
// may not be loaded at this time, so listQueryDlg fills the record later.
void register_CommonDialogs(KoJvmRec* vm, KoJvmClassRec* clazz) { attach_context<CommonDialogsCtx>(vm, clazz); }

void register_BusyDlg(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    // The record attached here is what the class's natives receive as data, so the type named here
    // and the type they cast data to must be the same.
    attach_record<BusyDlgCtx>(vm, clazz, {XR_JAVA_LOOKUP_HANDLE(BusyDlgCtx, f_BusyDlg_nativeHandle)});
}

// A dialog takes controls and commands: their classes, registered later in
// the list, are registered first.
void register_Dialog(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    using T = DialogCtx;
    // The order of the entries matters. A handle lookup names no class, so the dialog's own field
    // comes first, and the fields of Control and Command each follow the lookup of their class.
    attach_record<T>(vm, clazz,
                     {XR_JAVA_LOOKUP_HANDLE(T, f_Dialog_nativeHandle),
                      XR_JAVA_LOOKUP_BUILT_IN(T, c_Control, "com/kestrovatech/ui/Control",
                                              ko_jvm_built_in_com_kestrovatech_ui_Control),
                      XR_JAVA_LOOKUP_HANDLE(T, f_Control_nativeHandle),
                      XR_JAVA_LOOKUP_BUILT_IN(T, c_Command, "com/kestrovatech/ui/Command",
                                              ko_jvm_built_in_com_kestrovatech_ui_Command),
                      XR_JAVA_LOOKUP_HANDLE(T, f_Command_nativeHandle)});
}

void register_Control(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    attach_record<ControlCtx>(vm, clazz, {XR_JAVA_LOOKUP_HANDLE(ControlCtx, f_Control_nativeHandle)});
}

void register_EditControl(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    attach_record<EditControlCtx>(vm, clazz, {XR_JAVA_LOOKUP_HANDLE(EditControlCtx, f_EditControl_nativeHandle)});
}

// A list takes renderers and a model: their classes, registered later in
// the list, are registered first.
void register_ListControl(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    using T = ListControlCtx;
    // The order matters here as in register_Dialog: the list's own handle, then each accepted
    // class directly followed by its handle field.
    attach_record<T>(vm, clazz,
                     {XR_JAVA_LOOKUP_HANDLE(T, f_ListControl_nativeHandle),
                      XR_JAVA_LOOKUP_BUILT_IN(T, c_ListRenderer, "com/kestrovatech/ui/ListRenderer",
                                              ko_jvm_built_in_com_kestrovatech_ui_ListRenderer),
                      XR_JAVA_LOOKUP_HANDLE(T, f_ListRenderer_nativeHandle),
                      XR_JAVA_LOOKUP_BUILT_IN(T, c_ListModel, "com/kestrovatech/ui/ListModel",
                                              ko_jvm_built_in_com_kestrovatech_ui_ListModel),
                      XR_JAVA_LOOKUP_HANDLE(T, f_ListModel_nativeHandle)});
}

void register_ListModel(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    using T = ListModelCtx;
    // "[I" is the descriptor of int[], and addToModel relies on it when it reads the array's data
    // as 32-bit integers.
    attach_record<T>(vm, clazz,
                     {XR_JAVA_LOOKUP_HANDLE(T, f_ListModel_nativeHandle),
                      XR_JAVA_LOOKUP_FIELD(T, f_ListModel_columnTypes, "columnTypes", "[I"),
                      XR_JAVA_LOOKUP_CLASS(T, c_String, "java/lang/String")});
}

void register_ListRenderer(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    attach_record<ListRendererCtx>(vm, clazz, {XR_JAVA_LOOKUP_HANDLE(ListRendererCtx, f_ListRenderer_nativeHandle)});
}

void register_Command(KoJvmRec* vm, KoJvmClassRec* clazz)
{
    attach_record<CommandCtx>(vm, clazz, {XR_JAVA_LOOKUP_HANDLE(CommandCtx, f_Command_nativeHandle)});
}

// ---- BusyDlg -------------------------------------------------------------

KO_NATIVE(ko_jvm_com_kestrovatech_BusyDlg_setMessage)
{
    (void)clazz;
    KoJvmObjectRec* text = arg_object(args, 0);
    if (!text)
        return ko_ret_throw(vm, complete, thread, kNull);
    KoJvmFieldRec* handle = static_cast<const BusyDlgCtx*>(data)->f_BusyDlg_nativeHandle;
    // A busy dialog that is already closed is skipped without an exception, so a worker may still
    // report progress after the close. Only a null text raises one.
    if (auto* busy = static_cast<XrBusyDlg*>(live_handle(vm, self_of(self), handle, KIND_BUSY)))
        busy->set_text(to_xr(vm, text));
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_BusyDlg_close)
{
    (void)clazz, (void)args;
    KoJvmObjectRec* obj = self_of(self);
    KoJvmFieldRec* handle = static_cast<const BusyDlgCtx*>(data)->f_BusyDlg_nativeHandle;
    // Closing also frees the native object. A second close finds no live handle and does nothing
    // but store zero again.
    if (auto* busy = static_cast<XrBusyDlg*>(live_handle(vm, obj, handle, KIND_BUSY))) {
        // The address is forgotten before the delete, so that the set of live objects never
        // contains freed memory. The other freeing natives keep the same order.
        forget(busy);
        delete busy;
    }
    // Done also when the handle was not live, so that a stale or made-up value does not stay in
    // the field.
    set_handle(vm, obj, handle, nullptr);
    ko_ret_void(complete, thread);
}

// ---- CommonDialogs ---------------------------------------------------------

KO_NATIVE(ko_jvm_com_kestrovatech_CommonDialogs_boolQueryDialog__Ljava_lang_String_2Ljava_lang_String_2IZ)
{
    (void)clazz, (void)self, (void)data;
    KoJvmObjectRec* title = arg_object(args, 0);
    KoJvmObjectRec* message = arg_object(args, 1);
    if (!title || !message)
        return ko_ret_throw(vm, complete, thread, kNull);
    // Java's button sets: 0 Yes and No, 1 Show and Exit (any other: Yes and No).
    const XrString title_text = to_xr(vm, title);
    const int buttons = args[2].i == 1 ? XrCommonDialogs::BUTTONS_SHOW_EXIT : XrCommonDialogs::BUTTONS_YES_NO;
    // Only GTK_RESPONSE_YES counts as true. Any other response, for example from closing the
    // window, gives false, and this holds for the Show and Exit buttons too.
    const bool yes = XrCommonDialogs::show_note(to_xr(vm, message), &title_text, XrCommonDialogs::NOTE_QUERY, buttons,
                                                nullptr) == GTK_RESPONSE_YES;
    ko_ret_int(complete, thread, yes ? 1 : 0);
}

KO_NATIVE(ko_jvm_com_kestrovatech_CommonDialogs_intQueryDialog)
{
    (void)clazz, (void)self, (void)data;
    KoJvmObjectRec* title = arg_object(args, 0);
    KoJvmObjectRec* message = arg_object(args, 1);
    if (!title || !message)
        return ko_ret_throw(vm, complete, thread, kNull);
    // Goes in as the start value and comes back as the user's number. With a start of 5 and an
    // entry of 8, Java gets 8; on cancel the variable is not used and the exception is thrown
    // instead.
    int value = args[2].i;
    if (!XrCommonDialogs::show_number_dlg(to_xr(vm, title), to_xr(vm, message), value, args[3].i, args[4].i))
        return ko_javart_throw_loaded(vm, complete, thread, kCancelled);
    ko_ret_int(complete, thread, value);
}

KO_NATIVE(ko_jvm_com_kestrovatech_CommonDialogs_stringQueryDialog__Ljava_lang_String_2Ljava_lang_String_2Ljava_lang_String_2ZLjava_lang_String_2)
{
    (void)clazz, (void)self, (void)data;
    KoJvmObjectRec* title = arg_object(args, 0);
    KoJvmObjectRec* message = arg_object(args, 1);
    if (!title || !message)
        return ko_ret_throw(vm, complete, thread, kNull);
    // Used in both directions: it carries the initial text into the dialog and the entered text
    // out of it.
    XrString text = to_xr(vm, arg_object(args, 2));
    // args[3] is a Java boolean, which arrives as an int and is turned into a bool by the
    // comparison with 0.
    if (!XrCommonDialogs::show_input_dlg(to_xr(vm, title), to_xr(vm, message), text, 256, args[3].i != 0))
        return ko_javart_throw_loaded(vm, complete, thread, kCancelled);
    // A new Java string has to be allocated for the answer. A null result means that this failed
    // and is reported as an OutOfMemoryError, not returned as a null string.
    KoJvmObjectRec* result = to_java(vm, text);
    if (!result)
        return ko_ret_throw(vm, complete, thread, kOom);
    ko_ret_ref(complete, thread, result);
}

KO_NATIVE(ko_jvm_com_kestrovatech_CommonDialogs_infoMessageDlg)
{
    (void)clazz, (void)self, (void)data;
    KoJvmObjectRec* title = arg_object(args, 0);
    KoJvmObjectRec* message = arg_object(args, 1);
    if (!title || !message)
        return ko_ret_throw(vm, complete, thread, kNull);
    // The Java thread is completed only after this returns, so the caller does not go on before
    // then.
    XrCommonDialogs::show_info_msg(to_xr(vm, title), to_xr(vm, message));
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_CommonDialogs_listQueryDlg)
{
    (void)clazz, (void)self;
    KoJvmObjectRec* title = arg_object(args, 0);
    KoJvmObjectRec* items = arg_object(args, 1);
    if (!title || !items)
        return ko_ret_throw(vm, complete, thread, kNull);
    // Not const, unlike the records in the other natives, because the first call fills it in.
    auto* ctx = static_cast<CommonDialogsCtx*>(data);
    if (!ctx->c_ListItem) {
        using T = CommonDialogsCtx;
        // The class comes before its two fields for the same reason as in the register functions:
        // the field entries name no class themselves.
        fill_record<T>(vm, nullptr, ctx,
                       {XR_JAVA_LOOKUP_CLASS(T, c_ListItem, "com/kestrovatech/CommonDialogs$ListItem"),
                        XR_JAVA_LOOKUP_FIELD(T, f_ListItem_str1, "str1", "Ljava/lang/String;"),
                        XR_JAVA_LOOKUP_FIELD(T, f_ListItem_str2, "str2", "Ljava/lang/String;")},
                       false);
    }
    // These may still be null if the lookup found nothing. The loop then answers a non-null item
    // with an IllegalArgumentException, while an empty array never uses them.
    KoJvmClassRec* c = ctx->c_ListItem;
    KoJvmFieldRec* f1 = ctx->f_ListItem_str1;
    KoJvmFieldRec* f2 = ctx->f_ListItem_str2;
    const std::int32_t n = ko_jvm_array_length(vm, items);
    // All texts are collected here before the listener is made, so a null or wrong item in the
    // middle of the array can raise its exception with nothing to clean up and no dialog open.
    std::vector<std::pair<XrString, XrString>> texts;
    for (std::int32_t i = 0; i < n; ++i) {
        KoJvmObjectRec* item = ko_jvm_get_array_ref(vm, items, i);
        if (!item)
            return ko_ret_throw(vm, complete, thread, kNull);
        // The array's type makes every element a ListItem, so its class is loaded.
        if (!f1 || !f2 || !ko_jvm_instance_of(vm, item, c))
            return ko_ret_throw(vm, complete, thread, kIllegal);
        // str1 becomes the item's main text and str2 its detail text. The pair keeps this order
        // until the items are filled below.
        texts.emplace_back(to_xr(vm, ko_jvm_get_ref_field(vm, item, f1)), to_xr(vm, ko_jvm_get_ref_field(vm, item, f2)));
    }
    // Allocated without throwing, so that a shortage of memory reaches Java as an
    // OutOfMemoryError. From here on the listener deletes itself in item_chosen.
    auto* listener = new (std::nothrow) XrListQueryDlgListener(complete, thread);
    if (!listener)
        return ko_ret_throw(vm, complete, thread, kOom);
    for (auto& t : texts) {
        XrListDlgItem item;
        item.text = t.first;
        item.detail_text = t.second;
        item.icon_index = -1;
        listener->items.append(item);
    }
    // The Java thread waits for the listener.
    XrJavaListDialogFn show = g_env.show_list_dialog ? g_env.show_list_dialog : toolkit_list_dialog;
    // Must stay the last statement. The choice may delete the listener and complete the thread, so
    // neither may be touched after this call, and no result is returned here.
    show(to_xr(vm, title), listener->items, -1, listener);
}

KO_NATIVE(ko_jvm_com_kestrovatech_CommonDialogs_createBusyDlg)
{
    (void)clazz, (void)self, (void)data;
    KoJvmObjectRec* title = arg_object(args, 0);
    KoJvmObjectRec* text = arg_object(args, 1);
    if (!title || !text)
        return ko_ret_throw(vm, complete, thread, kNull);
    // Kept as a pointer to the base XrBusyDlg, because setMessage and close cast the stored
    // address back to that type.
    XrBusyDlg* busy = XrBusyDlgMaemo::create(to_xr(vm, title), to_xr(vm, text), nullptr);
    remember(busy, KIND_BUSY);
    // The address goes through intptr_t, which is signed. On a 32-bit platform 0x80001000 becomes
    // the long 0xFFFFFFFF80001000, whose low 32 bits are still the address.
    ko_ret_long(complete, thread, std::int64_t(reinterpret_cast<std::intptr_t>(busy)));
}

// ---- ui/Command ------------------------------------------------------------

KO_NATIVE(ko_jvm_com_kestrovatech_ui_Command_createNativeCommand)
{
    (void)clazz, (void)self, (void)data;
    // The strings start at index 1 because the command's int comes first in the signature (int,
    // String, String).
    KoJvmObjectRec* text = arg_object(args, 1);
    KoJvmObjectRec* secondary = arg_object(args, 2);
    if (!text || !secondary)
        return ko_ret_throw(vm, complete, thread, kNull);
    auto* command = new XrCommand(args[0].i, to_xr(vm, text), to_xr(vm, secondary));
    remember(command, KIND_COMMAND);
    ko_ret_long(complete, thread, std::int64_t(reinterpret_cast<std::intptr_t>(command)));
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_Command_freeNativeCommand)
{
    (void)clazz, (void)args;
    KoJvmObjectRec* obj = self_of(self);
    KoJvmFieldRec* handle = static_cast<const CommandCtx*>(data)->f_Command_nativeHandle;
    // The kind is checked along with the address, so the handle of, say, a list model does not
    // pass for a command and is never deleted as the wrong type.
    if (auto* command = static_cast<XrCommand*>(live_handle(vm, obj, handle, KIND_COMMAND))) {
        forget(command);
        delete command;
    }
    set_handle(vm, obj, handle, nullptr);
    ko_ret_void(complete, thread);
}

// ---- ui/Control and its subclasses -------------------------------------------

XrControlBase* control_of(KoJvmRec* vm, KoJvmObjectRec* obj, KoJvmFieldRec* handle)
{
    // A Java Control may be an edit or a list, so both kinds are accepted. The cast is valid
    // because both creating natives remember the XrControlBase address, not that of the derived
    // class.
    void* h = get_handle(vm, obj, handle);
    return is_live(h, KIND_EDIT) || is_live(h, KIND_LIST) ? static_cast<XrControlBase*>(h) : nullptr;
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_Control_freeNativeControl)
{
    (void)clazz, (void)args;
    KoJvmObjectRec* obj = self_of(self);
    KoJvmFieldRec* handle = static_cast<const ControlCtx*>(data)->f_Control_nativeHandle;
    // Serves edits and lists alike and deletes through the base class, so Java needs only this one
    // freeing native for its control classes.
    if (XrControlBase* control = control_of(vm, obj, handle)) {
        forget(control);
        delete control;
    }
    set_handle(vm, obj, handle, nullptr);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_EditControl_nativeEditControl)
{
    (void)clazz, (void)self, (void)data;
    // The first argument is the caption and the second the initial text, which is set separately.
    // The event loop comes from the environment, so that must be in place before a control is
    // made.
    auto* edit = new XrCaptionedEditCtrl(g_env.loop, to_xr(vm, arg_object(args, 0)), XrString());
    edit->set_text(to_xr(vm, arg_object(args, 1)));
    // Converted to the base before the address is stored. A base part may lie at a different
    // address than the whole object, and everything that looks up a control expects the base
    // address.
    XrControlBase* control = edit;
    remember(control, KIND_EDIT);
    ko_ret_long(complete, thread, std::int64_t(reinterpret_cast<std::intptr_t>(control)));
}

XrCaptionedEditCtrl* edit_of(KoJvmRec* vm, KoJvmObjectRec* obj, void* data)
{
    // Undoes the steps of nativeEditControl in reverse: the stored pointer is first an
    // XrControlBase and only then the edit. Casting directly from void* to the edit would skip the
    // address adjustment between the two.
    void* h = live_handle(vm, obj, static_cast<const EditControlCtx*>(data)->f_EditControl_nativeHandle, KIND_EDIT);
    return h ? static_cast<XrCaptionedEditCtrl*>(static_cast<XrControlBase*>(h)) : nullptr;
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_EditControl_getText)
{
    (void)clazz, (void)args;
    // There is no sensible text for a freed control, so a dead handle raises an
    // IllegalStateException here rather than giving an empty string.
    XrCaptionedEditCtrl* edit = edit_of(vm, self_of(self), data);
    if (!edit)
        return ko_ret_throw(vm, complete, thread, kState);
    KoJvmObjectRec* s = to_java(vm, edit->get_text());
    if (!s)
        return ko_ret_throw(vm, complete, thread, kOom);
    ko_ret_ref(complete, thread, s);
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_EditControl_setText)
{
    (void)clazz;
    // The argument is checked before the handle, so a null text on a freed control gives a
    // NullPointerException, not an IllegalStateException.
    KoJvmObjectRec* text = arg_object(args, 0);
    if (!text)
        return ko_ret_throw(vm, complete, thread, kNull);
    XrCaptionedEditCtrl* edit = edit_of(vm, self_of(self), data);
    if (!edit)
        return ko_ret_throw(vm, complete, thread, kState);
    edit->set_text(to_xr(vm, text));
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_ListControl_nativeListControl)
{
    (void)vm, (void)clazz, (void)self, (void)args, (void)data;
    auto* list = new XrListCtrlBase();
    // The constructor alone is not enough: the list is constructed in a second step before its
    // address is handed to Java.
    list->construct();
    XrControlBase* control = list;
    remember(control, KIND_LIST);
    ko_ret_long(complete, thread, std::int64_t(reinterpret_cast<std::intptr_t>(control)));
}

XrListCtrlBase* list_of(KoJvmRec* vm, KoJvmObjectRec* obj, void* data)
{
    // Accepts only KIND_LIST, so an edit's handle is refused here although both are controls. The
    // two casts follow the same rule as in edit_of.
    void* h = live_handle(vm, obj, static_cast<const ListControlCtx*>(data)->f_ListControl_nativeHandle, KIND_LIST);
    return h ? static_cast<XrListCtrlBase*>(static_cast<XrControlBase*>(h)) : nullptr;
}

// Columns of a list: a GtkListStore has few; anything beyond is a mistake.
constexpr int kMaxColumns = 16;

KO_NATIVE(ko_jvm_com_kestrovatech_ui_ListControl_getSelectionIndex)
{
    (void)clazz, (void)args;
    XrListCtrlBase* list = list_of(vm, self_of(self), data);
    if (!list)
        return ko_ret_throw(vm, complete, thread, kState);
    ko_ret_int(complete, thread, list->get_selection());
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_ListControl_setColumnRenderer)
{
    (void)clazz;
    KoJvmObjectRec* renderer_obj = arg_object(args, 1);
    if (!renderer_obj)
        return ko_ret_throw(vm, complete, thread, kNull);
    // Valid columns are 0 to 15. A call with 16 or -1 gets an IllegalArgumentException before the
    // list is touched.
    if (args[0].i < 0 || args[0].i >= kMaxColumns)
        return ko_ret_throw(vm, complete, thread, kIllegal, "Invalid column");
    XrListCtrlBase* list = list_of(vm, self_of(self), data);
    const auto* ctx = static_cast<const ListControlCtx*>(data);
    // The class is checked before the handle field is read, and the handle must then be a live
    // renderer. List and renderer are tested together below, so either one being dead gives the
    // same IllegalStateException.
    auto* renderer = static_cast<XrListRenderer*>(live_handle(
        vm, instance_or_null(vm, renderer_obj, ctx->c_ListRenderer), ctx->f_ListRenderer_nativeHandle, KIND_RENDERER));
    if (!list || !renderer)
        return ko_ret_throw(vm, complete, thread, kState);
    list->set_renderer(args[0].i, renderer);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_ListControl_setColumnHeader)
{
    (void)clazz;
    KoJvmObjectRec* header = arg_object(args, 1);
    if (!header)
        return ko_ret_throw(vm, complete, thread, kNull);
    // The same limits as for renderers, so a title can be given to exactly those columns that can
    // have a renderer.
    if (args[0].i < 0 || args[0].i >= kMaxColumns)
        return ko_ret_throw(vm, complete, thread, kIllegal, "Invalid column");
    XrListCtrlBase* list = list_of(vm, self_of(self), data);
    if (!list)
        return ko_ret_throw(vm, complete, thread, kState);
    list->set_column_title(args[0].i, to_xr(vm, header));
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_ListControl_setModel)
{
    (void)clazz;
    KoJvmObjectRec* model_obj = arg_object(args, 0);
    if (!model_obj)
        return ko_ret_throw(vm, complete, thread, kNull);
    const auto* ctx = static_cast<const ListControlCtx*>(data);
    XrListCtrlBase* list = list_of(vm, self_of(self), data);
    // Passes through the same two checks as a renderer: the Java class first, then a live handle
    // of the right kind.
    auto* model = static_cast<XrListModel*>(
        live_handle(vm, instance_or_null(vm, model_obj, ctx->c_ListModel), ctx->f_ListModel_nativeHandle, KIND_MODEL));
    if (!list || !model)
        return ko_ret_throw(vm, complete, thread, kState);
    list->set_model(model);
    ko_ret_void(complete, thread);
}

// ---- ui/ListModel ----------------------------------------------------------------

KO_NATIVE(ko_jvm_com_kestrovatech_ui_ListModel_addToModel)
{
    (void)clazz;
    KoJvmObjectRec* model_obj = self_of(self);
    KoJvmObjectRec* row = arg_object(args, 0);
    if (!row)
        return ko_ret_throw(vm, complete, thread, kNull);
    const auto* ctx = static_cast<const ListModelCtx*>(data);
    auto* model = static_cast<XrListModel*>(live_handle(vm, model_obj, ctx->f_ListModel_nativeHandle, KIND_MODEL));
    // Read from the Java model on each call, so it is checked for null and its length is compared
    // with the native model's before it is used.
    KoJvmObjectRec* types = ko_jvm_get_ref_field(vm, model_obj, ctx->f_ListModel_columnTypes);
    if (!model || !types)
        return ko_ret_throw(vm, complete, thread, kState);
    const std::int32_t columns = ko_jvm_array_length(vm, types);
    // Three lengths must agree: the row, the Java columnTypes and the native model. With three
    // columns, a row of two cells is refused here; otherwise the loop or append_row would run past
    // the end of an array.
    if (ko_jvm_array_length(vm, row) != columns || columns != model->column_count())
        return ko_ret_throw(vm, complete, thread, kIllegal, "Wrong number of arguments");
    const auto* type = static_cast<const std::int32_t*>(ko_jvm_array_data(vm, types));
    std::vector<void*> values(std::size_t(columns), nullptr);
    // Sized once and never grown, because values keeps pointers to its elements. Adding strings
    // one by one could move them and leave those pointers dangling.
    std::vector<XrString> strings(static_cast<std::size_t>(columns));
    KoJvmClassRec* string_class = ctx->c_String;
    // Converts the whole row before anything is appended, so a null or wrong cell in any column
    // raises its exception and leaves the model unchanged.
    for (std::int32_t i = 0; i < columns; ++i) {
        KoJvmObjectRec* cell = ko_jvm_get_array_ref(vm, row, i);
        if (!cell)
            return ko_ret_throw(vm, complete, thread, kNull);
        if (type[i] == XrListModel::COLUMN_INT) {
            std::int32_t v = 0;
            if (!ko_jvm_unbox_int(vm, cell, &v))
                return ko_ret_throw(vm, complete, thread, kIllegal, "Integer expected");
            // An integer travels in the pointer itself and not as an address: 7 is stored as the
            // pointer value 7. append_row has to read the entry according to the column's type.
            values[std::size_t(i)] = reinterpret_cast<void*>(static_cast<std::intptr_t>(v));
        } else if (type[i] == XrListModel::COLUMN_STRING || type[i] == XrListModel::COLUMN_IMAGE) {
            // Image columns also take a Java string, so they share the string path. The entry is
            // the address of the converted text.
            if (!ko_jvm_instance_of(vm, cell, string_class))
                return ko_ret_throw(vm, complete, thread, kIllegal, "String expected");
            strings[std::size_t(i)] = to_xr(vm, cell);
            values[std::size_t(i)] = &strings[std::size_t(i)];
        } else {
            return ko_ret_throw(vm, complete, thread, kIllegal, "Invalid column type");
        }
    }
    // The pointers in values refer to local strings and last only until this native returns.
    model->append_row(values.data());
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_ListModel_getFromModel)
{
    (void)clazz, (void)self, (void)args, (void)data;
    // Completes each call with an exception, so rows cannot be read back through this native.
    ko_ret_throw(vm, complete, thread, "java/lang/UnsupportedOperationException");
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_ListModel_nativeListModel)
{
    (void)clazz, (void)self, (void)data;
    KoJvmObjectRec* types = arg_object(args, 0);
    if (!types)
        return ko_ret_throw(vm, complete, thread, kNull);
    const std::int32_t n = ko_jvm_array_length(vm, types);
    // Accepts 1 to 16 columns. An empty array or one of 17 is refused before a model is made,
    // which keeps models within the column limit of the list's setters.
    if (n < 1 || n > kMaxColumns)
        return ko_ret_throw(vm, complete, thread, kIllegal, "Invalid number of columns");
    const auto* type = static_cast<const std::int32_t*>(ko_jvm_array_data(vm, types));
    std::vector<XrListModel::ColumnType> columns;
    for (std::int32_t i = 0; i < n; ++i) {
        // Only numbers from COLUMN_INT up to COLUMN_IMAGE are cast to the enum, so the model never
        // gets a type outside that range. One bad entry refuses the whole array.
        if (type[i] < XrListModel::COLUMN_INT || type[i] > XrListModel::COLUMN_IMAGE)
            return ko_ret_throw(vm, complete, thread, kIllegal, "Invalid column type");
        columns.push_back(static_cast<XrListModel::ColumnType>(type[i]));
    }
    // The model is created after all types have passed, so the exceptions above have nothing to
    // free.
    auto* model = new XrListModel(n, columns.data());
    remember(model, KIND_MODEL);
    ko_ret_long(complete, thread, std::int64_t(reinterpret_cast<std::intptr_t>(model)));
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_ListModel_freeNativeListModel)
{
    (void)clazz, (void)args;
    KoJvmObjectRec* obj = self_of(self);
    KoJvmFieldRec* handle = static_cast<const ListModelCtx*>(data)->f_ListModel_nativeHandle;
    // Forgetting the model also makes the Java object useless for lists: setModel and addToModel
    // then find no live handle and raise an IllegalStateException.
    if (auto* model = static_cast<XrListModel*>(live_handle(vm, obj, handle, KIND_MODEL))) {
        forget(model);
        delete model;
    }
    set_handle(vm, obj, handle, nullptr);
    ko_ret_void(complete, thread);
}

// ---- ui/ListRenderer ---------------------------------------------------------------

KO_NATIVE(ko_jvm_com_kestrovatech_ui_ListRenderer_freeNativeListRenderer)
{
    (void)clazz, (void)args;
    KoJvmObjectRec* obj = self_of(self);
    KoJvmFieldRec* handle = static_cast<const ListRendererCtx*>(data)->f_ListRenderer_nativeHandle;
    // Works for string and image renderers alike, since both are remembered as KIND_RENDERER and
    // deleted through their common base.
    if (auto* renderer = static_cast<XrListRenderer*>(live_handle(vm, obj, handle, KIND_RENDERER))) {
        forget(renderer);
        delete renderer;
    }
    set_handle(vm, obj, handle, nullptr);
    ko_ret_void(complete, thread);
}

// A new renderer of the kind; its address.
template <class R>
KO_NATIVE(new_renderer)
{
    (void)vm, (void)clazz, (void)self, (void)args, (void)data;
    // Declared as the base type on purpose: the address that is remembered and returned must be
    // that of XrListRenderer, which is what the users of the handle cast it to.
    XrListRenderer* renderer = new R();
    remember(renderer, KIND_RENDERER);
    ko_ret_long(complete, thread, std::int64_t(reinterpret_cast<std::intptr_t>(renderer)));
}

// Two entry points from one template, differing only in the renderer class they create. A new kind
// of renderer needs another line like these and an entry in the table of natives.
KO_NATIVE_AS(ko_jvm_com_kestrovatech_ui_ListRendererString_nativeListRendererString, new_renderer<XrListRendererString>)
KO_NATIVE_AS(ko_jvm_com_kestrovatech_ui_ListRendererImage_nativeListRendererImage, new_renderer<XrListRendererImage>)

// ---- ui/Dialog ----------------------------------------------------------------

XrDialogJava* dialog_of(KoJvmRec* vm, KoJvmObjectRec* obj, void* data)
{
    KoJvmFieldRec* handle = static_cast<const DialogCtx*>(data)->f_Dialog_nativeHandle;
    // The cast down to XrDialogJava is valid because nativeDialog remembers only objects of that
    // class under KIND_DIALOG, with the XrDialogBase address.
    return static_cast<XrDialogJava*>(static_cast<XrDialogBase*>(live_handle(vm, obj, handle, KIND_DIALOG)));
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_Dialog_nativeDialog)
{
    (void)clazz, (void)data;
    KoJvmObjectRec* title = arg_object(args, 0);
    if (!title)
        return ko_ret_throw(vm, complete, thread, kNull);
    // From here the Java dialog cannot be collected until close, freeNativeDialog or
    // xr_java_release_dialogs drops the reference, so an open dialog still has its command handler
    // when Java keeps no other reference to it.
    auto* dialog = new XrDialogJava(vm, self_of(self));
    // Comes before the title and before the address is handed out, so Java never gets a dialog
    // that is only half set up.
    dialog->construct(nullptr);
    dialog->set_title(to_xr(vm, title));
    XrDialogBase* base = dialog;
    remember(base, KIND_DIALOG);
    ko_ret_long(complete, thread, std::int64_t(reinterpret_cast<std::intptr_t>(base)));
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_Dialog_addNativeControl)
{
    (void)clazz;
    KoJvmObjectRec* control_obj = arg_object(args, 0);
    if (!control_obj)
        return ko_ret_throw(vm, complete, thread, kNull);
    XrDialogJava* dialog = dialog_of(vm, self_of(self), data);
    const auto* ctx = static_cast<const DialogCtx*>(data);
    XrControlBase* control =
        control_of(vm, instance_or_null(vm, control_obj, ctx->c_Control), ctx->f_Control_nativeHandle);
    if (!dialog || !control)
        return ko_ret_throw(vm, complete, thread, kState);
    // The control must be in the dialog before its packing is changed below, because GTK changes
    // the packing only of widgets that are already children of the box.
    dialog->add_control(0, control, false);
    // A control sized for a screen of its own (a list asks for all of it)
    // shares the add-on's window with the others and its buttons: lists take
    // the room left, edits their line.
    auto* impl = dynamic_cast<XrDialogImplMaemo*>(dialog->get_impl());
    if (auto* widget = static_cast<GtkWidget*>(control->get_control()); widget != nullptr && impl != nullptr) {
        // -1 for both sides removes the fixed size request, so GTK falls back to the size the
        // widget itself needs.
        gtk_widget_set_size_request(widget, -1, -1);
        // Used for both expand and fill. A list gets TRUE and takes the spare height, while an
        // edit gets FALSE and keeps its own; with one of each, all the spare height goes to the
        // list.
        const gboolean grows = is_live(control, KIND_LIST);
        gtk_box_set_child_packing(GTK_BOX(GTK_DIALOG(impl->get_widget())->vbox), widget, grows, grows, 0, GTK_PACK_START);
    }
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_Dialog_show)
{
    (void)clazz, (void)args;
    XrDialogJava* dialog = dialog_of(vm, self_of(self), data);
    if (!dialog)
        return ko_ret_throw(vm, complete, thread, kState);
    dialog->set_display_mode(1);
    // The window takes the screen, its controls above its buttons.
    auto* impl = dynamic_cast<XrDialogImplMaemo*>(dialog->get_impl());
    // The default size only counts when a window is first shown, so it is set before show. With
    // another dialog implementation the cast gives null, and the dialog is shown without the size
    // and title steps.
    if (impl != nullptr)
        gtk_window_set_default_size(GTK_WINDOW(impl->get_widget()), kScreenWidth, kScreenHeight);
    dialog->show(false);
    // The window shows the title also when it is not modal.
    if (impl != nullptr)
        XrMaemoCommon::set_dialog_title(impl->get_widget(), impl->get_title(), false);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_Dialog_close)
{
    (void)clazz, (void)args;
    // Only hides the window: the native dialog stays remembered, so freeNativeDialog can still
    // find and destroy it later. Closing a dialog that is already freed does nothing.
    if (XrDialogJava* dialog = dialog_of(vm, self_of(self), data)) {
        // Released before the window is hidden, so that a command arriving during or after the
        // hide does not call into Java.
        dialog->release_java();
        dialog->hide();
    }
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_Dialog_addNativeCommand)
{
    (void)clazz;
    KoJvmObjectRec* command_obj = arg_object(args, 0);
    if (!command_obj)
        return ko_ret_throw(vm, complete, thread, kNull);
    XrDialogJava* dialog = dialog_of(vm, self_of(self), data);
    const auto* ctx = static_cast<const DialogCtx*>(data);
    // Checked like a control: the class first, then a live handle of KIND_COMMAND. A freed command
    // therefore raises an exception and does not reach the dialog.
    auto* command = static_cast<XrCommand*>(
        live_handle(vm, instance_or_null(vm, command_obj, ctx->c_Command), ctx->f_Command_nativeHandle, KIND_COMMAND));
    if (!dialog || !command)
        return ko_ret_throw(vm, complete, thread, kState);
    dialog->add_command(*command);
    ko_ret_void(complete, thread);
}

KO_NATIVE(ko_jvm_com_kestrovatech_ui_Dialog_freeNativeDialog)
{
    (void)clazz, (void)args;
    KoJvmObjectRec* obj = self_of(self);
    // Unlike the other freeing natives this ends the object with destroy and not with delete, and
    // drops the Java reference explicitly beforehand. It works whether or not close was called,
    // since releasing twice is harmless.
    if (XrDialogJava* dialog = dialog_of(vm, obj, data)) {
        // Converted to the base because that is the address nativeDialog remembered.
        XrDialogBase* base = dialog;
        forget(base);
        dialog->release_java();
        dialog->destroy();
    }
    set_handle(vm, obj, static_cast<const DialogCtx*>(data)->f_Dialog_nativeHandle, nullptr);
    ko_ret_void(complete, thread);
}

} // namespace

// Frees the native objects that Java code has not freed itself. It must run while the VM still
// exists, because dropping a dialog's Java object calls into the VM.
void xr_java_release_dialogs()
{
    // Windows first, then what they show: controls, then their models,
    // renderers and commands.
    for (void* d : take_live(KIND_DIALOG)) {
        auto* dialog = static_cast<XrDialogJava*>(static_cast<XrDialogBase*>(d));
        dialog->release_java();
        dialog->destroy();
    }
    // The type given for each kind must be the one under which its address was remembered, hence
    // XrControlBase for edits and lists and XrListRenderer for both kinds of renderer.
    free_live<XrControlBase>(KIND_EDIT);
    free_live<XrControlBase>(KIND_LIST);
    free_live<XrListModel>(KIND_MODEL);
    free_live<XrListRenderer>(KIND_RENDERER);
    free_live<XrCommand>(KIND_COMMAND);
    free_live<XrBusyDlg>(KIND_BUSY);
}

// In class-file order of each class's natives: the position each is bound at.
const std::vector<XrJavaNative>& xr_java_dialog_natives()
{
    // Built at the first call and kept, so the reference returned stays valid. An entry joins the
    // method's name with its JVM descriptor: setColumnHeader(ILjava/lang/String;)V takes an int
    // and a String and returns nothing. A new native must go in at its class-file position, not
    // simply at the end of its class.
    static const std::vector<XrJavaNative> natives = {
        {"com/kestrovatech/CommonDialogs", "boolQueryDialog(Ljava/lang/String;Ljava/lang/String;I)Z",
         ko_jvm_com_kestrovatech_CommonDialogs_boolQueryDialog__Ljava_lang_String_2Ljava_lang_String_2IZ},
        {"com/kestrovatech/CommonDialogs", "intQueryDialog(Ljava/lang/String;Ljava/lang/String;III)I",
         ko_jvm_com_kestrovatech_CommonDialogs_intQueryDialog},
        {"com/kestrovatech/CommonDialogs", "stringQueryDialog(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z)Ljava/lang/String;",
         ko_jvm_com_kestrovatech_CommonDialogs_stringQueryDialog__Ljava_lang_String_2Ljava_lang_String_2Ljava_lang_String_2ZLjava_lang_String_2},
        {"com/kestrovatech/CommonDialogs", "infoMessageDlg(Ljava/lang/String;Ljava/lang/String;)V",
         ko_jvm_com_kestrovatech_CommonDialogs_infoMessageDlg},
        {"com/kestrovatech/CommonDialogs", "listQueryDlg(Ljava/lang/String;[Lcom/kestrovatech/CommonDialogs$ListItem;)I",
         ko_jvm_com_kestrovatech_CommonDialogs_listQueryDlg},
        {"com/kestrovatech/CommonDialogs", "createBusyDlg(Ljava/lang/String;Ljava/lang/String;)J",
         ko_jvm_com_kestrovatech_CommonDialogs_createBusyDlg},
        {"com/kestrovatech/BusyDlg", "setMessage(Ljava/lang/String;)V", ko_jvm_com_kestrovatech_BusyDlg_setMessage},
        {"com/kestrovatech/BusyDlg", "close()V", ko_jvm_com_kestrovatech_BusyDlg_close},
        {"com/kestrovatech/ui/Dialog", "nativeDialog(Ljava/lang/String;)J",
         ko_jvm_com_kestrovatech_ui_Dialog_nativeDialog},
        {"com/kestrovatech/ui/Dialog", "addNativeControl(Lcom/kestrovatech/ui/Control;)V",
         ko_jvm_com_kestrovatech_ui_Dialog_addNativeControl},
        {"com/kestrovatech/ui/Dialog", "show()V", ko_jvm_com_kestrovatech_ui_Dialog_show},
        {"com/kestrovatech/ui/Dialog", "close()V", ko_jvm_com_kestrovatech_ui_Dialog_close},
        {"com/kestrovatech/ui/Dialog", "addNativeCommand(Lcom/kestrovatech/ui/Command;)V",
         ko_jvm_com_kestrovatech_ui_Dialog_addNativeCommand},
        {"com/kestrovatech/ui/Dialog", "freeNativeDialog()V", ko_jvm_com_kestrovatech_ui_Dialog_freeNativeDialog},
        {"com/kestrovatech/ui/Control", "freeNativeControl()V", ko_jvm_com_kestrovatech_ui_Control_freeNativeControl},
        {"com/kestrovatech/ui/EditControl", "nativeEditControl(Ljava/lang/String;Ljava/lang/String;)J",
         ko_jvm_com_kestrovatech_ui_EditControl_nativeEditControl},
        {"com/kestrovatech/ui/EditControl", "getText()Ljava/lang/String;",
         ko_jvm_com_kestrovatech_ui_EditControl_getText},
        {"com/kestrovatech/ui/EditControl", "setText(Ljava/lang/String;)V",
         ko_jvm_com_kestrovatech_ui_EditControl_setText},
        {"com/kestrovatech/ui/ListControl", "nativeListControl()J",
         ko_jvm_com_kestrovatech_ui_ListControl_nativeListControl},
        {"com/kestrovatech/ui/ListControl", "getSelectionIndex()I",
         ko_jvm_com_kestrovatech_ui_ListControl_getSelectionIndex},
        {"com/kestrovatech/ui/ListControl", "setColumnRenderer(ILcom/kestrovatech/ui/ListRenderer;)V",
         ko_jvm_com_kestrovatech_ui_ListControl_setColumnRenderer},
        {"com/kestrovatech/ui/ListControl", "setColumnHeader(ILjava/lang/String;)V",
         ko_jvm_com_kestrovatech_ui_ListControl_setColumnHeader},
        {"com/kestrovatech/ui/ListControl", "setModel(Lcom/kestrovatech/ui/ListModel;)V",
         ko_jvm_com_kestrovatech_ui_ListControl_setModel},
        {"com/kestrovatech/ui/ListModel", "addToModel([Ljava/lang/Object;)V",
         ko_jvm_com_kestrovatech_ui_ListModel_addToModel},
        {"com/kestrovatech/ui/ListModel", "getFromModel()[Ljava/lang/Object;",
         ko_jvm_com_kestrovatech_ui_ListModel_getFromModel},
        {"com/kestrovatech/ui/ListModel", "nativeListModel([I)J", ko_jvm_com_kestrovatech_ui_ListModel_nativeListModel},
        {"com/kestrovatech/ui/ListModel", "freeNativeListModel()V",
         ko_jvm_com_kestrovatech_ui_ListModel_freeNativeListModel},
        {"com/kestrovatech/ui/ListRenderer", "freeNativeListRenderer()V",
         ko_jvm_com_kestrovatech_ui_ListRenderer_freeNativeListRenderer},
        {"com/kestrovatech/ui/ListRendererString", "nativeListRendererString()J",
         ko_jvm_com_kestrovatech_ui_ListRendererString_nativeListRendererString},
        {"com/kestrovatech/ui/ListRendererImage", "nativeListRendererImage()J",
         ko_jvm_com_kestrovatech_ui_ListRendererImage_nativeListRendererImage},
        {"com/kestrovatech/ui/Command", "createNativeCommand(ILjava/lang/String;Ljava/lang/String;)J",
         ko_jvm_com_kestrovatech_ui_Command_createNativeCommand},
        {"com/kestrovatech/ui/Command", "freeNativeCommand()V", ko_jvm_com_kestrovatech_ui_Command_freeNativeCommand},
    };
    return natives;
}

const std::vector<XrJavaRegistration>& xr_java_dialog_registrations()
{
    // Dialog stands before Control and Command, and ListControl before ListRenderer and ListModel,
    // which is why their records use the built-in lookups. The two concrete renderer classes have
    // no entry because their natives ignore data.
    static const std::vector<XrJavaRegistration> registrations = {
        {"com/kestrovatech/CommonDialogs", register_CommonDialogs},
        {"com/kestrovatech/BusyDlg", register_BusyDlg},
        {"com/kestrovatech/ui/Dialog", register_Dialog},
        {"com/kestrovatech/ui/Control", register_Control},
        {"com/kestrovatech/ui/EditControl", register_EditControl},
        {"com/kestrovatech/ui/ListControl", register_ListControl},
        {"com/kestrovatech/ui/ListModel", register_ListModel},
        {"com/kestrovatech/ui/ListRenderer", register_ListRenderer},
        {"com/kestrovatech/ui/Command", register_Command},
    };
    return registrations;
}

bool xr_java_bind_dialogs(const XrJavaDialogsEnv& env)
{
    // Copied before anything is bound, so a native finds the event loop and the list dialog
    // function from its first call. The caller's structure need not outlive this call.
    g_env = env;
    // The registrations are bound only if binding the natives succeeded. False therefore means
    // that either step failed, and after a failure in the first the second was not tried.
    return xr_java_bind_natives(xr_java_dialog_natives()) && xr_java_bind_registrations(xr_java_dialog_registrations());
}
