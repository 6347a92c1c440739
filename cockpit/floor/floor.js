/* The bare page: tarnctl status --json once, its answer printed. */
"use strict";
cockpit.spawn(["tarnctl", "status", "--json"], { superuser: "require", err: "message" })
    .then(data => {
        document.getElementById("status").textContent = data;
        performance.mark("tarn-state-shown");
    })
    .catch(ex => {
        document.getElementById("status").textContent = "failed: " + ex.message;
    });
