# cmake -DIN=<design file> -DOUT=<source> -P embed_design.cmake: writes a C++
# source defining the design file's text, gzip-compressed, as xr_ui_design
# and the compressed length in bytes as xr_ui_design_size (the text is a
# twentieth of its size compressed, and it is only read while a window is
# built).
get_filename_component(name ${IN} NAME)
set(gz ${OUT}.gz)
file(ARCHIVE_CREATE OUTPUT ${gz} PATHS ${IN} FORMAT raw COMPRESSION GZip)
file(READ ${gz} hex HEX)
file(REMOVE ${gz})
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUT}.tmp "// Generated from ${IN}: do not edit.\n"
  "extern const unsigned char xr_ui_design[];\nextern const unsigned xr_ui_design_size;\n"
  "const unsigned char xr_ui_design[] = {\n${body}};\nconst unsigned xr_ui_design_size = ${size};\n")
file(RENAME ${OUT}.tmp ${OUT})
