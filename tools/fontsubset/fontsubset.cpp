// xr-fontsubset IN OUT RANGE...: writes the face of font file IN with only
// the characters of the ranges (hexadecimal "20-7E" or a single "20AC") and
// the glyphs they reach through substitutions. Outlines, hinting programs,
// metrics, kerning and names stay as they are, so a text of those characters
// is drawn with the same pixels.
#include <hb-subset.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool add_range(hb_set_t* unicodes, const std::string& arg)
{
    const std::size_t dash = arg.find('-');
    char* end = nullptr;
    const unsigned long first = std::strtoul(arg.c_str(), &end, 16);
    if (end == arg.c_str() || (dash == std::string::npos ? *end != '\0' : *end != '-'))
        return false;
    unsigned long last = first;
    if (dash != std::string::npos) {
        const char* from = arg.c_str() + dash + 1;
        last = std::strtoul(from, &end, 16);
        if (end == from || *end != '\0')
            return false;
    }
    if (last < first || last > 0x10FFFF)
        return false;
    hb_set_add_range(unicodes, static_cast<hb_codepoint_t>(first), static_cast<hb_codepoint_t>(last));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: xr-fontsubset IN OUT RANGE...\n");
        return 2;
    }
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(argv[1]);
    if (blob == nullptr) {
        std::fprintf(stderr, "xr-fontsubset: cannot read %s\n", argv[1]);
        return 1;
    }
    hb_face_t* face = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (input == nullptr)
        return 1;
    for (int i = 3; i < argc; ++i) {
        if (!add_range(hb_subset_input_unicode_set(input), argv[i])) {
            std::fprintf(stderr, "xr-fontsubset: bad range %s\n", argv[i]);
            return 2;
        }
    }
    // Every table is kept (none dropped by default), and every name record.
    hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG));
    hb_set_invert(hb_subset_input_set(input, HB_SUBSET_SETS_NAME_ID));
    hb_set_invert(hb_subset_input_set(input, HB_SUBSET_SETS_NAME_LANG_ID));
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NOTDEF_OUTLINE | HB_SUBSET_FLAGS_NAME_LEGACY |
                                         HB_SUBSET_FLAGS_PASSTHROUGH_UNRECOGNIZED);
    hb_face_t* subset = hb_subset_or_fail(face, input);
    hb_subset_input_destroy(input);
    hb_face_destroy(face);
    if (subset == nullptr) {
        std::fprintf(stderr, "xr-fontsubset: cannot subset %s\n", argv[1]);
        return 1;
    }
    hb_blob_t* out = hb_face_reference_blob(subset);
    unsigned int size = 0;
    const char* data = hb_blob_get_data(out, &size);
    std::ofstream f(argv[2], std::ios::binary | std::ios::trunc);
    f.write(data, size);
    f.close();
    const bool ok = size > 0 && !f.fail();
    hb_blob_destroy(out);
    hb_face_destroy(subset);
    if (!ok) {
        std::fprintf(stderr, "xr-fontsubset: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
