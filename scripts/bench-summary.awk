# The summary of `make bench`: reads the lines the benchmarks print,
#   ratio NAME = X (goal G)      X the project's speed over the reference's,
#                                at least G (or at most G for "goal <= G",
#                                the memory lines)
#   kernel NAME = K              the vector kernel a coder ran
# and prints one table of every ratio line with its goal and whether it is
# met, then the kernels that ran.
/^ratio / {
  name = $2; value = $4 + 0
  goal = $0; sub(/.*\(goal /, "", goal); sub(/\).*/, "", goal)
  most = (goal ~ /^<=/)
  bound = goal; sub(/^<= */, "", bound); bound += 0
  met = most ? (value <= bound) : (value >= bound)
  names[++count] = name; values[count] = $4; goals[count] = (most ? "at most " : "at least ") bound
  mets[count] = met ? "yes" : "NO"
  if (met) ++passed
  next
}
/^kernel / {
  if (!($2 in kernel)) order[++kernelCount] = $2
  kernel[$2] = $4
  next
}
END {
  printf "\n%-58s %10s  %-16s %s\n", "ratio (project speed over reference speed)", "value", "goal", "met"
  for (i = 1; i <= count; ++i) printf "%-58s %10s  %-16s %s\n", names[i], values[i], goals[i], mets[i]
  printf "\n%d of %d goals met\n", passed, count
  kernels = ""
  for (i = 1; i <= kernelCount; ++i) kernels = kernels (i > 1 ? ", " : "") order[i] " " kernel[order[i]]
  printf "kernels that ran: %s\n", kernels == "" ? "none reported" : kernels
}
