// The vector-frame reader on arbitrary bytes: the input describes the clip
// (as frame 0 would) and is parsed as a frame of it; then its second half
// is parsed against that description, as a later frame of another shape.
#include "plugin/mv_exception.h"
#include "vectors/fake_group_of_planes.hpp"
#include "vectors/mv_clip_dicks.hpp"

#include <cstddef>
#include <cstdint>

namespace {

void parse(const MVClipDicks &description, const uint8_t *bytes, size_t size) {
    FakeGroupOfPlanes frame(description);
    try {
        frame.Update(bytes, int64_t(size));
    } catch (const MVException &) {
        return;
    }
    frame.isSceneChange(description.thSCD1, description.thSCD2);
    for (int l = 0; l < frame.levelCount(); ++l)
        for (const BlockVector &b : frame.level(l).blocks) (void)b.vector.sad;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    try {
        MVClipDicks description(data, int64_t(size), 400, 130);
        parse(description, data, size);
        parse(description, data + size / 2, size - size / 2);
    } catch (const MVException &) {
    }
    return 0;
}
