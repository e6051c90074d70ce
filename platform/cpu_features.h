#pragma once
// Processor identification for choosing vector arithmetic at run time.

namespace ovix {

inline bool CpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

inline bool CpuHasBmi2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("bmi2");
#else
  return false;
#endif
}

// The AVX-512 subsets the vector paths use: the foundation and 128/256-bit forms.
inline bool CpuHasAvx512() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#else
  return false;
#endif
}

// Beyond those: 512-bit byte and word arithmetic.
inline bool CpuHasAvx512Bw() {
#if defined(__x86_64__) || defined(__i386__)
  return CpuHasAvx512() && __builtin_cpu_supports("avx512bw");
#else
  return false;
#endif
}

// Beyond those: byte permutes across a register.
inline bool CpuHasAvx512Vbmi() {
#if defined(__x86_64__) || defined(__i386__)
  return CpuHasAvx512Bw() && __builtin_cpu_supports("avx512vbmi");
#else
  return false;
#endif
}

inline bool CpuHasMmx() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}

}  // namespace ovix
