// The wide prefix: loads, stores, iinc and ret on locals with 16-bit indexes.
#include "toolkit/jvm/kojvm_internal.h"

#include "toolkit/jvm/kojvm_classfile.h"

using namespace kojvm_classfile;

const std::uint8_t* ko_jvm_interp_wide(KoJvmThread* t, const std::uint8_t* pc, const std::uint8_t* code,
                                       KoJvmCat1ValueUnion* lv, KoJvmCat1ValueUnion*& sp)
{
    // pc[0]: the widened instruction, pc[1..2]: the local, pc[3..4]: iinc's constant.
    KoJvmCat1ValueUnion* l = lv + xr_bytes::get_u16_be(pc + 1);
    switch (pc[0]) {
    case ILOAD: case FLOAD: case ALOAD:
        *++sp = *l;
        ko_jvm_slot_tag(t, sp) = ko_jvm_slot_tag(t, l);
        return pc + 3;
    case LLOAD: case DLOAD:
        sp[1] = l[0];
        sp[2] = l[1];
        ko_jvm_slot_tag(t, sp + 1) = ko_jvm_slot_tag(t, sp + 2) = 0;
        sp += 2;
        return pc + 3;
    case ISTORE: case FSTORE: case ASTORE:
        *l = *sp;
        ko_jvm_slot_tag(t, l) = ko_jvm_slot_tag(t, sp);
        --sp;
        return pc + 3;
    case LSTORE: case DSTORE:
        l[0] = sp[-1];
        l[1] = sp[0];
        ko_jvm_slot_tag(t, l) = ko_jvm_slot_tag(t, l + 1) = 0;
        sp -= 2;
        return pc + 3;
    case RET:
        return code + l->i;
    case IINC:
        l->i = std::int32_t(std::uint32_t(l->i) + std::uint32_t(std::int32_t(xr_bytes::get_i16_be(pc + 3))));
        ko_jvm_slot_tag(t, l) = 0;
        return pc + 5;
    default:
        // The verifier rejects other widened codes.
        return pc + 1;
    }
}
