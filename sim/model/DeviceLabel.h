// The portable device's own e-paper label: the label engine's renderer with the committed fonts,
// over a display driver that takes each picture and finishes it at the next tick of the device
// clock, as the panel does. The device reloads it from its label resources (the declarations,
// type 2 id 0, and the grids, type 1 ids 0-3), sets the nine "qvn.*" properties from its own
// model and shows the grid of its state; LABEL shows and hides further grids on top.
#pragma once

#include "sim/model/LabelSeed.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct epd;

namespace sim {

struct Device;
class World;

// The label states by grid number.
enum class LabelState : uint32_t { idle = 0, lock = 1, busy = 2, lost = 3 };

// 3 while lost (feature DRIVER_FID_LOST); else 2 while a container is attached to a host; else 1
// while a container is locked (its project is locked, so the device refuses it); else 0.
LabelState labelState(const Device& d);

// The device's facts as the label shows them.
struct LabelFacts {
    std::string model, sn, fw, fr, hostname;
    int64_t sync = 0;
    uint64_t size = 0, free = 0, used = 0;
};
LabelFacts labelFacts(const World& world, const Device& d);

// Every plugged portable device has its label, made and loaded at plug, showing its state's
// grid (a state change redraws); an unplugged device's label is gone.
void syncLabels(World& world);
// The device clock's tick for every label.
void tickLabels(World& world);
// The LABEL command: op 2 reloads (the argument unused), 3 shows grid `arg` on top, 4 hides it;
// false (an invalid field) for another op or an argument above 9.
bool labelCommand(World& world, Device& d, uint32_t op, uint32_t arg);

class DeviceLabel {
public:
    static constexpr uint32_t kWidth = 240, kHeight = 146;

    DeviceLabel();
    ~DeviceLabel();
    DeviceLabel(const DeviceLabel&) = delete;
    DeviceLabel& operator=(const DeviceLabel&) = delete;

    // A new renderer from the resources and the facts, showing only the state's grid. A
    // declaration or grid that does not decode or load is left out (the grid stays empty).
    void reload(const LabelResources& resources, const LabelFacts& facts, LabelState state);
    // The state's grid replaces the previous state's among the shown grids; a redraw when the top
    // one changes.
    void setState(LabelState state);
    // Grid numbers 0-9.
    void show(uint32_t grid);
    void hide(uint32_t grid);
    // Finishes the draw the display took, if any; the picture shown is then the one it took.
    void tick();

    // The picture the display shows as P5 PGM ("P5\n240 146\n255\n", one byte per pixel); all
    // white before the first draw finished.
    std::vector<uint8_t> picture() const;
    // {grids: the grid numbers loaded, decl: the declarations loaded, shown: the shown grid
    // numbers, top last, reloads, drawing: a draw waits for the tick}.
    nlohmann::json state() const;

private:
    friend struct LabelDisplay;
    void finishDraws();
    void destroy();

    epd* ed_ = nullptr;
    std::optional<LabelState> state_;
    std::vector<uint32_t> grids_;
    bool decl_ = false;
    uint32_t reloads_ = 0;
    bool drawing_ = false;
    std::vector<uint8_t> shown_;
};

}  // namespace sim
