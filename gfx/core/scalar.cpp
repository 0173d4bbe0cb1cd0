#include "gfx/core/scalar.h"

namespace gfx {

namespace {

// Taylor series on [-45, 45] degrees, enough terms for double precision
// well beyond float.
double SinSmall(double r) {
  double r2 = r * r, term = r, sum = r;
  for (int n = 1; n <= 9; ++n) {
    term *= -r2 / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}
double CosSmall(double r) {
  double r2 = r * r, term = 1, sum = 1;
  for (int n = 1; n <= 9; ++n) {
    term *= -r2 / ((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}

}  // namespace

void SinCosDegrees(float degrees, float* sine, float* cosine) {
  double d = static_cast<double>(degrees);
  // Reduce to [0, 360) and then to the nearest quarter turn.
  d -= 360.0 * Floor(d / 360.0);
  int quarter = static_cast<int>(Floor((d + 45.0) / 90.0));
  double rest = (d - 90.0 * quarter) * (3.14159265358979323846 / 180.0);
  double s = rest == 0 ? 0 : SinSmall(rest), c = rest == 0 ? 1 : CosSmall(rest);
  double rs, rc;
  switch (quarter & 3) {
    case 0: rs = s, rc = c; break;
    case 1: rs = c, rc = -s; break;
    case 2: rs = -s, rc = -c; break;
    default: rs = -c, rc = s; break;
  }
  *sine = static_cast<float>(rs);
  *cosine = static_cast<float>(rc);
}

double Exp(double x) {
  // e^x = (e^(x/2^k))^(2^k) with a short series for the small argument.
  int k = 0;
  while (x < -0.5 || x > 0.5) {
    x *= 0.5;
    ++k;
    if (k > 60) break;
  }
  double term = 1, sum = 1;
  for (int n = 1; n < 16; ++n) {
    term *= x / n;
    sum += term;
  }
  while (k--) sum *= sum;
  return sum;
}

}  // namespace gfx
