# The benchmark's bar chart: output MiB/s of every program on both profiles.
# gnuplot -e "datafile='chart.dat'; outfile='performance.png'; subtitle='...'" performance.gp
# The axis ends at 1.6 times the unpacker's best rate; a bar beyond it is cut off, with its
# value written at the top (writing alone, from memory, can be several times faster).
set terminal pngcairo size 1100,560 font "DejaVu Sans,11"
set output outfile
stats datafile every ::1::1 using 2 name "large" nooutput
stats datafile every ::1::1 using 3 name "small" nooutput
top = 1.6 * (large_max > small_max ? large_max : small_max)
set title "Extracting the same files (output MiB/s, median of runs; higher is better)\n{/*0.8 ".subtitle."}"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set key top right
set ylabel "MiB/s of output"
set yrange [0:top]
set grid ytics
set xtics rotate by -20 nomirror
shown(value) = value > top ? 0.9 * top : value
plot datafile using 2:xtic(1) title columnheader(2) linecolor rgb "#3465a4", \
     '' using 3 title columnheader(3) linecolor rgb "#f57900", \
     '' using ($0 - 1.17):(shown($2)):(sprintf($2 > top ? "%.0f (cut)" : "%.0f", $2)) with labels offset 0,0.7 font ",9" notitle, \
     '' using ($0 - 0.83):(shown($3)):(sprintf($3 > top ? "%.0f (cut)" : "%.0f", $3)) with labels offset 0,0.7 font ",9" notitle
