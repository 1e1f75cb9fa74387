// Handles (GC roots on the native side, popped to a mark) and global
// references (a list the collector walks).
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"

int ko_jvm_push_handle(KoJvmRec* vm, KoJvmObjectRec** address)
{
    int mark = vm->handle_count;
    if (vm->handle_count >= 256)
        ko_fatal("Too many handles");
    vm->handles[vm->handle_count++] = address;
    return mark;
}
void ko_jvm_pop_handles(KoJvmRec* vm, int mark)
{
    if (mark >= 0 && mark <= vm->handle_count)
        vm->handle_count = mark;
}
void ko_jvm_add_global_ref(KoJvmRec* vm, KoJvmGlobalRef* node)
{
    node->prev = nullptr;
    node->next = vm->globals;
    if (vm->globals)
        vm->globals->prev = node;
    vm->globals = node;
}
void ko_jvm_remove_global_ref(KoJvmRec* vm, KoJvmGlobalRef* node)
{
    if (node->prev)
        node->prev->next = node->next;
    else if (vm->globals == node)
        vm->globals = node->next;
    if (node->next)
        node->next->prev = node->prev;
    node->next = node->prev = nullptr;
}
