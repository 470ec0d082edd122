# The benchmark's bar chart: output MiB/s of every program on both profiles.
# gnuplot -e "datafile='chart.dat'; outfile='performance.png'; subtitle='...'" performance.gp
set terminal pngcairo size 1100,560 font "DejaVu Sans,11"
set output outfile
set title "Extracting the same files (output MiB/s, median of runs; higher is better)\n{/*0.8 ".subtitle."}"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set key top right
set ylabel "MiB/s of output"
set yrange [0:*]
set grid ytics
set xtics rotate by -20 nomirror
set datafile separator whitespace
plot datafile using 2:xtic(1) title columnheader(2) linecolor rgb "#3465a4", \
     '' using 3 title columnheader(3) linecolor rgb "#f57900", \
     '' using ($0 - 1.17):2:(sprintf("%.0f", $2)) with labels offset 0,0.7 font ",9" notitle, \
     '' using ($0 - 0.83):3:(sprintf("%.0f", $3)) with labels offset 0,0.7 font ",9" notitle
