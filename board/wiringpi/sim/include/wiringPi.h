/* The simulated board's wiringPi core interface: the subset of the wiringPi C API that the
 * kit uses, declared from the library's published API reference. */
#ifndef EPD_SIM_WIRINGPI_H
#define EPD_SIM_WIRINGPI_H

#ifdef __cplusplus
extern "C" {
#endif

#define INPUT 0
#define OUTPUT 1

#define LOW 0
#define HIGH 1

#define PUD_OFF 0
#define PUD_DOWN 1
#define PUD_UP 2

int wiringPiSetup(void);
void pinMode(int pin, int mode);
void pullUpDnControl(int pin, int pud);
void digitalWrite(int pin, int value);
int digitalRead(int pin);
void delay(unsigned int howLong);
unsigned int millis(void);

#ifdef __cplusplus
}
#endif

#endif
