// The room for the executable's code signature, filled after linking by the
// signing step. The marker makes the section take its room in the file.
namespace {
struct Slot {
    char marker[8];
    char rest[4096 - 8];
};
__attribute__((section(".zv_signature"), used))
const Slot zvSignatureSlot = {{'Z', 'V', 'S', 'L', 'O', 'T', '0', '1'}, {}};
} // namespace
