#include "base/byte_stream.h"

#include "base/bytes.h"

void copyStream(ByteSource& source, ByteSink& sink) {
    uint16_t slot = 0;
    while (nextByte(source, slot)) {
        *sink.cursor++ = uint8_t(slot);
        if (++sink.count == int32_t(OUTPUT_BUFFER_SIZE)) sink.flush(sink);
        while (source.available > 0) {
            int32_t room = int32_t(OUTPUT_BUFFER_SIZE) - sink.count;
            int32_t run = source.available < room ? source.available : room;
            copyBytes(sink.cursor, source.cursor, uint32_t(run));
            sink.cursor += run;
            sink.count += run;
            source.cursor += run;
            source.available -= run;
            if (sink.count == int32_t(OUTPUT_BUFFER_SIZE)) sink.flush(sink);
        }
    }
}
