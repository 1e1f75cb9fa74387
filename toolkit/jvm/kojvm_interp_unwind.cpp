// Exception dispatch: the search for a handler through a thread's frames.
#include "toolkit/jvm/kojvm_internal.h"

bool ko_jvm_unwind(KoJvmRec* vm, KoJvmThread* t, KoJvmObjectRec* exc, const std::uint8_t* op_pc)
{
    if (exc == nullptr)
        exc = vm->oom;
    // The trace is taken where the exception is thrown, unless the
    // throwable already has one (made by new, or thrown again).
    if (vm->f_throwable_raw && exc != vm->oom && !ko_jvm_get_ref_field(vm, exc, vm->f_throwable_raw)) {
        const std::uint8_t* saved = t->pc;
        t->pc = op_pc;
        ko_jvm_fill_stack_trace(vm, t, exc);
        t->pc = saved;
    }
    if (vm->trace_instructions) {
        KoJvmSymbol* cn = ko_jvm_class_name(ko_jvm_class(exc));
        ko_jvm_printf(vm, "Exception %.*s\n", int(ko_sym_len(cn)), ko_sym_bytes(cn));
    }
    KoJvmCat1ValueUnion* frame = t->frame;
    for (;;) {
        KoJvmMethodRec* method = ko_meth(frame[2].ref);
        KoJvmCat1ValueUnion* lv = frame - method->max_locals;
        const std::uint8_t* code = ko_ptr<const std::uint8_t>(method->code);
        // The first entry of the table that covers the instruction and
        // catches the class wins; a catch class not loaded yet cannot match,
        // as no instance of it exists.
        std::uint32_t at = static_cast<std::uint32_t>(op_pc - code);
        const KoJvmExceptionEntry* ex = ko_ptr<const KoJvmExceptionEntry>(method->exceptions);
        const KoJvmExceptionEntry* hit = nullptr;
        for (unsigned i = 0; i < method->exception_count; ++i) {
            if (at < ex[i].start_pc || at >= ex[i].end_pc)
                continue;
            if (ex[i].catch_type) {
                KoJvmClassRec* cc = ko_cls(ko_sym(ex[i].catch_type)->clazz);
                if (!cc || !ko_jvm_is_assignable(vm, cc, ko_jvm_class(exc)))
                    continue;
            }
            hit = &ex[i];
            break;
        }
        if (hit) {
            // The handler starts with the exception alone on the operand stack.
            KoJvmCat1ValueUnion* sp = frame + kKoJvmFrameHeader;
            sp->ref = ko_ref(exc);
            ko_jvm_slot_tag(t, sp) = 1;
            t->sp = sp;
            t->frame = frame;
            t->pc = code + hit->handler_pc;
            return true;
        }
        if (method->access & KO_ACC_SYNCHRONIZED)
            ko_jvm_release_method_monitor(t, method, lv);
        KoJvmCat1ValueUnion* caller = ko_ptr<KoJvmCat1ValueUnion>(frame[0].ref);
        t->sp = lv - 1;
        if (!caller) {
            t->frame = nullptr;
            t->pc = nullptr;
            t->pending = ko_ref(exc);
            t->flags |= KO_JVM_THREAD_F_TOP_EXCEPTION;
            return false;
        }
        op_pc = ko_ptr<const std::uint8_t>(frame[1].ref) - 1; // inside the invoke instruction
        frame = caller;
        t->frame = frame;
        t->pc = op_pc + 1;
    }
}
