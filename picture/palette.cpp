// PaletteZKR: 256 colour slots with a count in use, the global methods that make the
// predefined palettes, and the Picture member that reads no palette.
#include "picture/palette.h"

#include <cstring>
#include "frame/owners.h"
#include "frame/register.h"
#include "picture/members.h"

namespace {

constexpr int kSlots = 256;

// Instance data as the host reads Count directly; the slots are what Mem exposes.
struct PaletteData {
  int32_t  count;
  uint32_t slots[kSlots];  // 0x00RRGGBB, little-endian in memory: blue, green, red, 0
  uint32_t reserved;       // the instance size the host has always been given
};
static_assert(sizeof(PaletteData) == 1032 && offsetof(PaletteData, slots) == 4, "Count, then 256 slots");

PaletteData* paletteData(REALobject self) { return instanceData<PaletteData>(kPaletteZKRClass, self); }

// The fixed 256-colour table of the Windows palette, 0x00RRGGBB.
const uint32_t kWindowsColours[kSlots] = {
0xFFFFFF, 0x808080, 0x800000, 0x808000, 0x008000, 0x008080, 0x000080, 0x800080,  // 0
    0x808040, 0x004040, 0x0080FF, 0x004080, 0x4000FF, 0x804000, 0xC0C0C0, 0xFF0000,  // 8
    0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFF80, 0x00FF80, 0x80FFFF,  // 16
    0x8080FF, 0xFF0080, 0xFF8040, 0xC0DCC0, 0xA6CAF0, 0xA4C8F0, 0x939393, 0x9D9D9D,  // 24
    0xA7A7A7, 0xB0B0B0, 0xBABABA, 0xC4C4C4, 0xCECECE, 0xD7D7D7, 0xE1E1E1, 0xEBEBEB,  // 32
    0xF5F5F5, 0x031303, 0x062706, 0x093A09, 0x0C4E0C, 0x0F620F, 0x127512, 0x158915,  // 40
    0x189C18, 0x1BB01B, 0x1EC41E, 0x21D721, 0x24EB24, 0x38FF38, 0x49FF49, 0x59FF59,  // 48
    0x6AFF6A, 0x7AFF7A, 0x8BFF8B, 0x9BFF9B, 0xACFFAC, 0xBCFFBC, 0xCDFFCD, 0xDDFFDD,  // 56
    0xEEFFEE, 0x030313, 0x060627, 0x09093A, 0x0C0C4E, 0x0F0F62, 0x121275, 0x151589,  // 64
    0x18189C, 0x1B1BB0, 0x1E1EC4, 0x2121D7, 0x2424EB, 0x3838FF, 0x4949FF, 0x5959FF,  // 72
    0x6A6AFF, 0x7A7AFF, 0x8B8BFF, 0x9B9BFF, 0xACACFF, 0xBCBCFF, 0xCDCDFF, 0xDDDDFF,  // 80
    0xEEEEFF, 0x131303, 0x272706, 0x3A3A09, 0x4E4E0C, 0x62620F, 0x757512, 0x898915,  // 88
    0x9C9C18, 0xB0B01B, 0xC4C41E, 0xD7D721, 0xEBEB24, 0xFFFF38, 0xFFFF49, 0xFFFF59,  // 96
    0xFFFF6A, 0xFFFF7A, 0xFFFF8B, 0xFFFF9B, 0xFFFFAC, 0xFFFFBC, 0xFFFFCD, 0xFFFFDD,  // 104
    0xFFFFEE, 0x0D0313, 0x1B0627, 0x29093A, 0x370C4E, 0x450F62, 0x531275, 0x601589,  // 112
    0x6E189C, 0x7C1BB0, 0x8A1EC4, 0x9821D7, 0xA624EB, 0xB938FF, 0xBF49FF, 0xC559FF,  // 120
    0xCB6AFF, 0xD07AFF, 0xD68BFF, 0xDC9BFF, 0xE2ACFF, 0xE7BCFF, 0xEDCDFF, 0xF3DDFF,  // 128
    0xF9EEFF, 0x031313, 0x062727, 0x093A3A, 0x0C4E4E, 0x0F6262, 0x127575, 0x158989,  // 136
    0x189C9C, 0x1BB0B0, 0x1EC4C4, 0x21D7D7, 0x24EBEB, 0x38FFFF, 0x49FFFF, 0x59FFFF,  // 144
    0x6AFFFF, 0x7AFFFF, 0x8BFFFF, 0x9BFFFF, 0xACFFFF, 0xBCFFFF, 0xCDFFFF, 0xDDFFFF,  // 152
    0xEEFFFF, 0x120A03, 0x241506, 0x372009, 0x492B0C, 0x5C350F, 0x6E4012, 0x814B15,  // 160
    0x935618, 0xA6601B, 0xB86B1E, 0xCB7621, 0xDD8124, 0xF19438, 0xF29D49, 0xF3A659,  // 168
    0xF4AF6A, 0xF5B87A, 0xF6C18B, 0xF8C99B, 0xF9D2AC, 0xFADBBC, 0xFBE4CD, 0xFCEDDD,  // 176
    0xFDF6EE, 0x130303, 0x270606, 0x3A0909, 0x4E0C0C, 0x620F0F, 0x751212, 0x891515,  // 184
    0x9C1818, 0xB01B1B, 0xC41E1E, 0xD72121, 0xEB2424, 0xFF3838, 0xFF4949, 0xFF5959,  // 192
    0xFF6A6A, 0xFF7A7A, 0xFF8B8B, 0xFF9B9B, 0xFFACAC, 0xFFBCBC, 0xFFCDCD, 0xFFDDDD,  // 200
    0xFFEEEE, 0x120C08, 0x251810, 0x382419, 0x4A3021, 0x5D3C29, 0x704832, 0x82543A,  // 208
    0x956042, 0xA86C4B, 0xBA7853, 0xCD845B, 0xE2986F, 0xE4A17B, 0xE7A987, 0xE9B293,  // 216
    0xEBBA9F, 0xEEC3AB, 0xF0CBB7, 0xF3D4C3, 0xF5DCCF, 0xF7E5DB, 0xFAEDE7, 0xFCF6F3,  // 224
    0x121418, 0x242830, 0x363C48, 0x485060, 0x757D8E, 0x9197A5, 0xACB1BB, 0xC8CBD2,  // 232
    0xE3E5E8, 0x10140F, 0x21281E, 0x323C2D, 0x42503C, 0x53644B, 0x7D8E75, 0x97A591,  // 240
    0xB1BBAC, 0xCBD2C8, 0xE5E8E3, 0x0B0404, 0x72837C, 0xFFFBF0, 0xA0A0A4, 0x000000,  // 248
};

void PaletteZKR_Constructor(REALobject self) { paletteData(self)->count = kSlots; }

// Also the destructor: a palette holds nothing to release.
void PaletteZKR_Close(REALobject) {}

// Only the low 8 bits of the index count, so -1 is slot 255 and 256 is slot 0.
uint32_t PaletteZKR_Col(REALobject self, int32_t i) { return paletteData(self)->slots[i & 0xFF]; }
void PaletteZKR_Col_set(REALobject self, int32_t i, uint32_t c) { paletteData(self)->slots[i & 0xFF] = c; }

// A block over the slots themselves: writing into it changes the palette.
REALmemoryBlock PaletteZKR_Mem(REALobject self) { return PtrToMemoryBlock(paletteData(self)->slots); }

// Distinct values among the slots in use. A Count above 256 looks at the 256 slots there are.
int32_t PaletteZKR_CountColors(REALobject self) {
  const PaletteData* d = paletteData(self);
  const int32_t c = d->count;
  if (c <= 1) return c;
  const int n = c > kSlots ? kSlots : c;
  int32_t duplicates = 0;
  for (int i = 0; i + 1 < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (d->slots[i] == d->slots[j]) {
        ++duplicates;
        break;
      }
  return n - duplicates;
}

// The smallest indexed depth that holds Count colours.
REALpicture PaletteZKR_NewPicture(REALobject self, int32_t width, int32_t height) {
  const int32_t c = paletteData(self)->count;
  if (c <= 0 || c > kSlots) return nullptr;
  const int depth = c <= 2 ? 1 : c <= 4 ? 2 : c <= 16 ? 4 : 8;
  return newPicture(width, height, depth);
}

const PropertyDefinition kPaletteProperties[] = {
  { nullptr, "Count", "Integer", 0, StandardAccessor, StandardAccessor, offsetof(PaletteData, count), {} },
};

const MethodDefinition kPaletteMethods[] = {
  { fn(PaletteZKR_Col), fn(PaletteZKR_Col_set), "Col(i as integer) as color", 0 },
  { fn(PaletteZKR_Mem), nullptr, "Mem as Memoryblock", 0 },
  { fn(PaletteZKR_CountColors), nullptr, "CountColors as integer", 0 },
  { fn(PaletteZKR_Close), nullptr, "Close", 0 },
  { fn(PaletteZKR_NewPicture), nullptr, "NewPicture(width as integer,height as integer) as picture", 0 },
};

// A new palette from the host, filled by fill(slots); nil when the host makes none.
template <typename Fill> REALobject newPalette(Fill fill) {
  REALobject p = PluginNewInstance("PaletteZKR");
  if (!p) return nullptr;
  fill(paletteData(p));
  return p;
}

REALobject rampPalette(uint32_t step) {
  return newPalette([step](PaletteData* d) {
    for (uint32_t k = 0; k < kSlots; ++k) d->slots[k] = k * step;
  });
}

// The six levels of the Palm colour cube, 255 first.
const uint32_t kPalmLevels[6] = {255, 204, 153, 102, 51, 0};
const uint32_t kPalmExtras[15] = {0x111111, 0x222222, 0x444444, 0x555555, 0x777777,
                                  0x888888, 0xAAAAAA, 0xBBBBBB, 0xDDDDDD, 0xEEEEEE,
                                  0xCCCCCC, 0x880000, 0x880088, 0x008800, 0x008888};

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

}  // namespace

ClassDefinition kPaletteZKRClass = {
  kRecordVersion, "PaletteZKR", nullptr, sizeof(PaletteData), 0,
  fn(PaletteZKR_Constructor), fn(PaletteZKR_Close),
  kPaletteProperties, countOf(kPaletteProperties), kPaletteMethods, countOf(kPaletteMethods), nullptr, 0, {}, 0,
};

REALobject NewGrayPaletteZKR() { return rampPalette(0x010101); }
REALobject NewRedPaletteZKR() { return rampPalette(0x010000); }
REALobject NewGreenPaletteZKR() { return rampPalette(0x000100); }
REALobject NewBluePaletteZKR() { return rampPalette(0x000001); }

// The 216-colour cube from white down to black; the slots after it stay black.
REALobject NewWebPaletteZKR() {
  return newPalette([](PaletteData* d) {
    for (uint32_t n = 0; n < 216; ++n) {
      const uint32_t m = 215 - n;
      d->slots[n] = rgb(m / 36 * 51, m / 6 % 6 * 51, m % 6 * 51);
    }
  });
}

REALobject NewWindowsPaletteZKR() {
  return newPalette([](PaletteData* d) { std::memcpy(d->slots, kWindowsColours, sizeof kWindowsColours); });
}

// The light half of the cube (blue levels 0..2), the dark half without its black corner,
// fifteen greys and dark colours, then black.
REALobject NewPalmPaletteZKR() {
  return newPalette([](PaletteData* d) {
    for (int r = 0; r < 6; ++r)
      for (int b = 0; b < 3; ++b)
        for (int g = 0; g < 6; ++g) {
          const int slot = 18 * r + 6 * b + g;
          d->slots[slot] = rgb(kPalmLevels[r], kPalmLevels[g], kPalmLevels[b]);
          if (slot + 108 < 215) d->slots[108 + slot] = rgb(kPalmLevels[r], kPalmLevels[g], kPalmLevels[3 + b]);
        }
    std::memcpy(d->slots + 215, kPalmExtras, sizeof kPalmExtras);
  });
}

// The screen's palette. A screen above 8 bits per pixel has none to read (the system keeps
// no entries for it), so it gives the Windows table, as a screen that cannot be asked does.
REALobject NewSystemPaletteZKR() {
  WindowDc screen(WindowDcHandle{nullptr, GetDC(nullptr)});
  if (!screen) return NewWindowsPaletteZKR();
  const int bits = GetDeviceCaps(screen.get().dc, PLANES) * GetDeviceCaps(screen.get().dc, BITSPIXEL);
  if (bits < 0 || bits > 8) return NewWindowsPaletteZKR();
  const int n = 1 << bits;
  PALETTEENTRY entries[kSlots] = {};
  GetSystemPaletteEntries(screen.get().dc, 0, n, entries);
  screen.reset();
  return newPalette([n, &entries](PaletteData* d) {
    d->count = n;
    for (int i = 0; i < n; ++i) d->slots[i] = rgb(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
  });
}

// Count is stored as given, unchecked; the slots stay black.
REALobject NewPaletteZKR(int32_t count) {
  return newPalette([count](PaletteData* d) { d->count = count; });
}

// A picture carries no palette of this kind: reading gives nil, assigning does nothing.
REALobject PicturePaletteZKR(REALpicture) { return nullptr; }
void PicturePaletteZKR_set(REALpicture, REALobject) {}
