/*
 * Runs one session with the flash: reset enable, identification and ready test, then model
 * display, settings erase, protection change and file action, in that order. If identification or
 * the ready test fails, none of the actions run, because page addresses rest on the identified
 * geometry. Later failures are collected instead, so one failed action does not stop the next.
 */
#include "zarvik/flow.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "zarvik/extract.h"
#include "zarvik/flash_erase.h"
#include "zarvik/flash_identify.h"
#include "zarvik/flash_opcodes.h"
#include "zarvik/flash_pages.h"
#include "zarvik/flash_read.h"
#include "zarvik/flash_status.h"
#include "zarvik/layout.h"
#include "zarvik/program.h"
#include "zarvik/protection.h"
#include "zarvik/spi.h"
#include "zarvik/state.h"

#ifndef ZARVIK_ACCESS_CODE
#error "ZARVIK_ACCESS_CODE must be set by the build"
#endif

namespace {

constexpr int32_t kAccessCode = ZARVIK_ACCESS_CODE;
constexpr uint32_t kSubsectorPages = 16;  // 4 KiB

// Model and serial number from the identity page; nothing when the page
// lies beyond the flash's end.
std::optional<int> show_model(uint32_t identity_page) {
    if (!in_address_reach(identity_page, 1)) return std::nullopt;
    // A whole page is needed even for these few bytes, since Spi_Read copies full pages, blank
    // ones included.
    std::vector<uint8_t> page(PageSize, 0x00);
    Spi_Read(page.data(), 1, identity_page, 0);
    // Low byte first: 0x34 followed by 0x12 gives 0x1234, or 4660. An erased page shows 65535 for
    // both numbers.
    const int model = page[kModelOffset] | page[kModelOffset + 1] << 8;
    const int serial = page[kSerialOffset] | page[kSerialOffset + 1] << 8;
    std::printf("Model: %d\nSerial: %d\n", model, serial);
    return model;
}

// An erase that the flash ignored (its write enable latch not set, a worn
// part) still ends ready: only reading the subsector back tells.
bool subsector_blank(uint32_t first_page) {
    std::vector<uint8_t> page(PageSize);
    for (uint32_t p = first_page; p < first_page + kSubsectorPages; ++p)
        if (Spi_Read(page.data(), 1, p, 0) != 0) return false;  // 0: the page reads blank
    return true;
}

uint8_t clear_settings(uint32_t settings_page) {
    if (!Spi_Erase(1, settings_page, 0)) return 0;
    if (!subsector_blank(settings_page)) {
        std::fputs("The settings subsector still holds data after its erase\n", stderr);
        return 0;
    }
    std::puts("done");
    return 1;
}

uint8_t file_action(const Options& o, uint32_t start_page) {
    switch (o.action) {
    case FileAction::Extract:
        // When the codes differ, && skips extract_flash and the action counts as failed.
        return o.access_code == kAccessCode && extract_flash(o.file.c_str(), start_page);
    case FileAction::Verify:
        return verify_bitfile(o.file.c_str(), start_page);
    case FileAction::Program:
        return program_bitfile(o.file.c_str(), start_page, o.unlock);
    case FileAction::None:
        return 1;
    }
    return 1;
}

int carry_out(const Options& o) {
    send_opcode(OP_RESET_ENABLE);
    if (!Spi_Identify(1) || !Spi_Check(1)) return 1;

    const FlashLayout layout = flash_layout();
    // A negative start_page selects the layout's default, which keeps 0 usable as a real page.
    const uint32_t start_page = o.start_page >= 0 ? uint32_t(o.start_page) : layout.start_page;
    int status = 0;
    bool failed = false;

    if (o.model) {
        const std::optional<int> model = show_model(layout.identity_page);
        failed |= !model;
        // The model number becomes the exit status, unless a failure replaces it with 1 at the
        // end.
        status = model.value_or(0);
    }
    // The |= operator evaluates its right side even when failed is already true; a
    // short-circuiting || would skip the remaining actions.
    if (o.clear) failed |= !clear_settings(layout.settings_page);
    // With both lock and unlock set, neither this line nor the next changes the protection;
    // file_action still passes unlock on to program_bitfile.
    if (o.unlock && !o.lock) failed |= !unprotect_lower();
    if (o.lock && !o.unlock) failed |= !protect_lower();
    failed |= !file_action(o, start_page);
    return failed || run_failed ? 1 : status;
}

}  // namespace

int run_flow(const Options& o) {
    const int status = carry_out(o);
    // Runs after an early return from carry_out as well, so a failed identification is followed by
    // the report too.
    report_short_answers();
    return status;
}
