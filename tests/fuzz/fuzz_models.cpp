// Random text as the model-name file: read, then every rider and bike name
// taken as the level's loading takes it. Each name is 1 to 31 characters,
// and a rider's prefix has a last character for the look's digit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/qge/LmIF/lmifmodels.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "fuzzfolder.h"
#include "support/logcapture.h"

namespace {
void checkName(const char* name)
{
    if (!name)
        std::abort();
    const size_t n = strnlen(name, kLmifModelNameMax + 1);
    if (n < 1 || n > size_t(kLmifModelNameMax))
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LogCapture* quiet = new LogCapture;
    if (size > (1u << 16))
        return 0;
    quiet->clear();
    FuzzInFolder here;
    fuzzWriteFile("models.txt", std::string(reinterpret_cast<const char*>(data), size));
    if (lmifModelsLoad("models.txt") != 1)
        std::abort();
    for (int32_t r = 0; r < kQrollerRiders; r++)
        checkName(lmifModelsRider(r));
    for (int32_t b = 0; b < int32_t(kQrollerBikeModels); b++)
        checkName(lmifModelsBike(b));
    if (lmifModelsRider(kQrollerRiders) || lmifModelsBike(int32_t(kQrollerBikeModels)) || lmifModelsRider(-1))
        std::abort();
    return 0;
}
