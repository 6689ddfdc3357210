# cmake -DIN=file -DOUT=header -DVAR=name -P VslEmbedText.cmake
# Writes the file as a null-terminated char array, so any text survives.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "const char ${VAR}[] = {\n${bytes}0x00};\n")
