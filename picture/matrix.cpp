// PictureMatrixZKR, the 5 x 5 spatial filter, and PictureMatrix3DZKR, the colour matrix.
#include "frame/owners.h"
#include "frame/register.h"
#include "picture/filter_run.h"
#include "picture/filters.h"
#include "picture/kernels/matrix.h"
#include "picture/pixel_access.h"
#include "picture/workers.h"

namespace {

// Instance data as the host reads and writes it directly; ScaleFactor goes through functions.
struct MatrixData {
  REALpicture source;       // SourcePicture
  REALpicture destination;  // DestinationPicture
  int32_t     minX, minY, maxX, maxY;
  int32_t     displacement;
  double      scaleFactor;
  int32_t     weights[25];  // Matrix(x, y) at y * 5 + x
};
// Checked only where pointers take 4 bytes: 2 pointers, 4 bounds and displacement fill 28 bytes,
// and 4 bytes of padding bring scaleFactor to 32 and weights to 40. With wider pointers the first
// operand is true and the layout goes unchecked.
static_assert(sizeof(void*) != 4 || (offsetof(MatrixData, scaleFactor) == 32 &&
                                     offsetof(MatrixData, weights) == 40),
              "seven words, then ScaleFactor at its natural double alignment");

// Shares its first six field names with MatrixData, since runFilter is handed a pointer to either
// struct. There is no displacement here, so with 4-byte pointers the doubles begin at 24 without
// padding, and 24 + 25 * 8 gives the 224 below.
struct Matrix3DData {
  REALpicture source;
  REALpicture destination;
  int32_t     minX, minY, maxX, maxY;
  double      coefficients[25];  // Matrix(x, y) at y * 5 + x
};
static_assert(sizeof(void*) != 4 || sizeof(Matrix3DData) == 224, "six words, then 25 doubles");

// The class record is the key to the instance data. It is defined at the end of the file because
// it needs the tables, so this use relies on its declaration in a header.
MatrixData* matrixData(REALobject self) {
  return instanceData<MatrixData>(kPictureMatrixZKRClass, self);
}
Matrix3DData* matrix3DData(REALobject self) {
  return instanceData<Matrix3DData>(kPictureMatrix3DZKRClass, self);
}

// x and y compare unsigned, so a negative index is out of range too.
bool inMatrix(int32_t x, int32_t y) {
  // -1 becomes 4294967295 and fails the same test as 5. Both indices need their own test: x = 5, y
  // = 0 would give index 5, which is inside the array but is the cell of (0, 1).
  return static_cast<uint32_t>(x) <= 4 && static_cast<uint32_t>(y) <= 4;
}

// ---- PictureMatrixZKR --------------------------------------------------------------

void PictureMatrixZKR_Constructor(REALobject self) { matrixData(self)->scaleFactor = 1.0; }

// Also the destructor, so a second call finds nothing left.
void PictureMatrixZKR_Close(REALobject self) {
  MatrixData* d = matrixData(self);
  // Only the two pictures are let go. Bounds, displacement, scale factor and weights keep their
  // values, so after Close new pictures can be assigned and the same filter run again.
  unlockAndClear(d->source);
  unlockAndClear(d->destination);
}

// Shared by Run and RunRGB, which differ only in the channel bits. runFilter supplies the pixel
// views and the rectangle, and its result goes back to the host unchanged.
HostBoolean runSpatial(REALobject self, unsigned channels) {
  MatrixData* d = matrixData(self);
  return runFilter(d, [d, channels](const Pixels32& to, const Pixels32& from,
                                    const MatrixRectangle& r) {
    // Scratch and workers are locals passed by address, so filterSpatial has to be done with both
    // when it returns. The weights are passed as a pointer into the instance data, not as a copy.
    SpatialScratch scratch;
    const BandRunner workers = pictureWorkers();
    filterSpatial(to, from, d->weights, d->displacement, d->scaleFactor, channels, r, &scratch, &workers);
  });
}

HostBoolean PictureMatrixZKR_Run(REALobject self) {
  // The same as RunRGB with all three arguments true.
  return runSpatial(self, kMatrixRed | kMatrixGreen | kMatrixBlue);
}

// Each selected channel is filtered and each other one written 0, two channels as well.
HostBoolean PictureMatrixZKR_RunRGB(REALobject self, uint32_t red, uint32_t green, uint32_t blue) {
  const unsigned channels = (hostBool(red) ? kMatrixRed : 0) | (hostBool(green) ? kMatrixGreen : 0) |
                            (hostBool(blue) ? kMatrixBlue : 0);
  // With no channel selected the run ends here with false, before any picture is opened, so the
  // destination is not blackened.
  if (!channels) return 0;
  return runSpatial(self, channels);
}

int32_t PictureMatrixZKR_Matrix(REALobject self, int32_t x, int32_t y) {
  // Matrix(3, 1) reads weights[1 * 5 + 3], that is weights[8]; the largest index, for (4, 4), is
  // 24. Outside the matrix the answer is 0, which a caller can't tell from a stored 0.
  return inMatrix(x, y) ? matrixData(self)->weights[y * 5 + x] : 0;
}
void PictureMatrixZKR_Matrix_set(REALobject self, int32_t x, int32_t y, int32_t value) {
  // A write outside the matrix is dropped silently; without the test it would land in another cell
  // or past the array.
  if (inMatrix(x, y)) matrixData(self)->weights[y * 5 + x] = value;
}

double PictureMatrixZKR_ScaleFactor(REALobject self, uint32_t) {
  return matrixData(self)->scaleFactor;
}
// Stored as given, with no range check; it takes effect at the next run, which reads it from the
// instance data.
void PictureMatrixZKR_ScaleFactor_set(REALobject self, uint32_t, double value) {
  matrixData(self)->scaleFactor = value;
}

// StandardAccessor rows name a field by its offset, so no code here sees those reads and writes
// and nothing limits the bounds. The declared type must fit the field: Integer for int32_t.
// ScaleFactor has functions instead, and its offset is a plain 0.
const PropertyDefinition kMatrixProperties[] = {
  { nullptr, "SourcePicture",      "Picture", 0, StandardAccessor, StandardAccessor, offsetof(MatrixData, source),       {} },
  { nullptr, "DestinationPicture", "Picture", 0, StandardAccessor, StandardAccessor, offsetof(MatrixData, destination),  {} },
  { nullptr, "Displacement",       "Integer", 0, StandardAccessor, StandardAccessor, offsetof(MatrixData, displacement), {} },
  { nullptr, "ScaleFactor",        "Double",  0, fn(PictureMatrixZKR_ScaleFactor), fn(PictureMatrixZKR_ScaleFactor_set), 0, {} },
  { nullptr, "MaxX",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(MatrixData, maxX),         {} },
  { nullptr, "MinX",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(MatrixData, minX),         {} },
  { nullptr, "MaxY",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(MatrixData, maxY),         {} },
  { nullptr, "MinY",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(MatrixData, minY),         {} },
};

// The second function makes a member assignable, which only Matrix is. The text declares what the
// host passes after self, so it must change together with the function's parameters.
const MethodDefinition kMatrixMethods[] = {
  { fn(PictureMatrixZKR_Close),  nullptr, "Close",        0 },
  { fn(PictureMatrixZKR_Run),    nullptr, "Run as boolean", 0 },
  { fn(PictureMatrixZKR_RunRGB), nullptr, "RunRGB(red as boolean, green as boolean, blue as boolean) as boolean", 0 },
  { fn(PictureMatrixZKR_Matrix), fn(PictureMatrixZKR_Matrix_set), "Matrix(x as integer, y as integer) as integer", 0 },
};

// ---- PictureMatrix3DZKR ------------------------------------------------------------

void PictureMatrix3DZKR_Close(REALobject self) {
  Matrix3DData* d = matrix3DData(self);
  unlockAndClear(d->source);
  unlockAndClear(d->destination);
}

// The class has no constructor and no identity matrix is filled in: the coefficients are 0 until
// the caller sets them, so they have to be set before the first run.
HostBoolean PictureMatrix3DZKR_Run(REALobject self) {
  Matrix3DData* d = matrix3DData(self);
  return runFilter(d, [d](const Pixels32& to, const Pixels32& from, const MatrixRectangle& r) {
    // Made anew for this run, so nothing worked out from earlier coefficients is carried over when
    // Matrix is assigned between two runs.
    ColourTables tables;
    const BandRunner workers = pictureWorkers();
    applyColourMatrix(to, from, d->coefficients, r, &tables, &workers);
  });
}

double PictureMatrix3DZKR_Matrix(REALobject self, int32_t x, int32_t y) {
  return inMatrix(x, y) ? matrix3DData(self)->coefficients[y * 5 + x] : 0.0;
}
// Same cell rule as the spatial matrix, but the value is kept as a double, so fractions survive.
void PictureMatrix3DZKR_Matrix_set(REALobject self, int32_t x, int32_t y, double value) {
  if (inMatrix(x, y)) matrix3DData(self)->coefficients[y * 5 + x] = value;
}

const PropertyDefinition kMatrix3DProperties[] = {
  { nullptr, "SourcePicture",      "Picture", 0, StandardAccessor, StandardAccessor, offsetof(Matrix3DData, source),      {} },
  { nullptr, "DestinationPicture", "Picture", 0, StandardAccessor, StandardAccessor, offsetof(Matrix3DData, destination), {} },
  { nullptr, "MaxX",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(Matrix3DData, maxX),        {} },
  { nullptr, "MinX",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(Matrix3DData, minX),        {} },
  { nullptr, "MaxY",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(Matrix3DData, maxY),        {} },
  { nullptr, "MinY",               "Integer", 0, StandardAccessor, StandardAccessor, offsetof(Matrix3DData, minY),        {} },
};

const MethodDefinition kMatrix3DMethods[] = {
  { fn(PictureMatrix3DZKR_Close),  nullptr, "Close",          0 },
  { fn(PictureMatrix3DZKR_Run),    nullptr, "Run as boolean", 0 },
  { fn(PictureMatrix3DZKR_Matrix), fn(PictureMatrix3DZKR_Matrix_set), "Matrix(x as integer, y as integer) as double", 0 },
};

}  // namespace

// Close stands both here as the destructor and in the method table, which is why it must bear
// being called twice. The counts come from the tables, so a new row needs no change here.
ClassDefinition kPictureMatrixZKRClass = {
  kRecordVersion, "PictureMatrixZKR", nullptr, sizeof(MatrixData), 0,
  fn(PictureMatrixZKR_Constructor), fn(PictureMatrixZKR_Close),
  kMatrixProperties, countOf(kMatrixProperties), kMatrixMethods, countOf(kMatrixMethods), nullptr, 0, {}, 0,
};

// All its fields start as the host hands the data over, cleared to zero.
ClassDefinition kPictureMatrix3DZKRClass = {
  kRecordVersion, "PictureMatrix3DZKR", nullptr, sizeof(Matrix3DData), 0,
  nullptr, fn(PictureMatrix3DZKR_Close),
  kMatrix3DProperties, countOf(kMatrix3DProperties), kMatrix3DMethods, countOf(kMatrix3DMethods), nullptr, 0, {}, 0,
};
