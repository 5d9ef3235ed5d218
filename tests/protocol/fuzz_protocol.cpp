// libFuzzer entry: every input is one received datagram, handed to both sides.
// Built only with -DQNW_FUZZ=ON and a compiler that has libFuzzer.
#include "fuzz_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No copy: the fuzzer's buffer ends exactly at size, so the address
    // sanitizer sees any read past the datagram.
    const QByteArray d = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    for (proto::Side side : {proto::Side::Server, proto::Side::Client}) {
        const QString fault = fuzzcheck::check(d, side);
        if (!fault.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(fault));
            std::abort();
        }
    }
    return 0;
}
